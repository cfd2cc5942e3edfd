/*
 * Judges key counts, positions, parts and names without keeping any state; an empty optional means
 * that the rule is met. check_keys goes through a whole description and returns the first refusal,
 * while the other checks can be asked for a single key. Both ways share position_refusal, so
 * limits and wording agree. Key tables hold 0-based positions, which are raised by one for checks
 * and messages.
 */
#include "job/key_rules.h"

#include "job/column_names.h"
#include "job/messages.h"

namespace kelvorin {
namespace {

std::optional<KeyRefusal> position_refusal(long long position) {
  if (position >= 1 && position <= kMaxFieldPosition) return std::nullopt;
  return KeyRefusal{std::string(messages::kBadKeyPosition) + std::to_string(position), {}};
}

}  // namespace

std::optional<KeyRefusal> key_count_refusal(int count) {
  if (count <= 0) return KeyRefusal{std::string(messages::kNoKeys), {}};
  if (count > kMaxKeys) {
    return KeyRefusal{std::string(messages::kBadKeyCount) + std::to_string(count), {}};
  }
  return std::nullopt;
}

std::optional<KeyRefusal> added_key_refusal(int count) {
  if (count >= kMaxKeys) return KeyRefusal{std::string(messages::kTooManyKeys), {}};
  return std::nullopt;
}

std::optional<KeyRefusal> key_column_refusal(const KeyTable& keys,
                                             const std::array<std::string, kMaxKeys>& names,
                                             int slot, long long position, std::string_view name) {
  if (name.empty()) {
    if (auto refusal = position_refusal(position)) return refusal;
  }
  // The count has not been checked here, so the loop also stops at kMaxKeys. A slot equal to
  // keycount skips nothing.
  for (int k = 0; k < keys.keycount && k < kMaxKeys; ++k) {
    const auto index = static_cast<std::size_t>(k);
    if (k == slot) continue;
    // A key by name is passed over when positions are compared, since its keyptr need not tell its
    // field.
    if (name.empty() ? names[index].empty() && keys.keyptr[index] + 1LL == position
                     : names[index] == name) {
      return KeyRefusal{std::string(messages::kDuplicateKeyPosition), {}};
    }
  }
  return std::nullopt;
}

KeyRefusal name_without_header(std::string_view name) {
  return {std::string(messages::kBadKeyPosition).append(name), name_needs_header(name)};
}

std::optional<KeyRefusal> check_keys(const JobDescription& description) {
  const KeyTable& keys = description.keys;
  if (auto refusal = key_count_refusal(keys.keycount)) return refusal;
  // The count check above must come first: a negative keycount would become a huge bound in this
  // cast.
  for (std::size_t k = 0; k < static_cast<std::size_t>(keys.keycount); ++k) {
    const std::string& name = description.key_names[k];
    if (!key_part_valid(keys.part[k])) {
      const std::string column = name.empty() ? std::to_string(keys.keyptr[k] + 1LL) : name;
      return KeyRefusal{std::string(messages::kBadKeyPosition) + column + "." +
                            std::to_string(keys.part[k].from) + "-" +
                            std::to_string(keys.part[k].to),
                        {}};
    }
    if (name.empty()) {
      if (auto refusal = position_refusal(keys.keyptr[k] + 1LL)) return refusal;
    } else if (is_position_text(name)) {
      // Digits that give a valid position pass even without a header.
      if (!column_position(name)) {
        return KeyRefusal{std::string(messages::kBadKeyPosition) + name, {}};
      }
    } else if (!description.header) {
      return name_without_header(name);
    }
  }
  return std::nullopt;
}

}  // namespace kelvorin
