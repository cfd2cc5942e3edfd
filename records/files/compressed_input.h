// The job's input as its contents: a file or standard input compressed with
// gzip, zstd, xz or bzip2 is read through its decoder, any other as it is.
// The format is known by the first bytes, never by the name.
#pragma once

#include <filesystem>
#include <memory>

#include "records/files/env.h"

namespace kelvorin {

// Opens `path` through `env`; the first read looks at its first bytes
// (waiting for them on a pipe too): `file` then reads the decoded contents,
// or the bytes as they are. A damaged or cut-off stream fails a read with EBADMSG and a text
// naming the format ("damaged zstd data", "the gzip data ends early"), never
// with an early end of file; a decoder without memory fails with ENOMEM.
IoStatus open_input(Env& env, const std::filesystem::path& path,
                    std::unique_ptr<SequentialFile>& file);

}  // namespace kelvorin
