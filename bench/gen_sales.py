#!/usr/bin/env python3
"""Writes N rows of a sales-like export to standard output, the same bytes on
every machine for the same N and seed:

    CU0412733,PRD08812,57,12,349.99

customer id (one customer for every 100 rows, scattered prefixes), product
code, an integer from 0 to 99 (the second key: numeric order differs from text
order), a quantity (1 to 99, one row in fifty a negative return), a price with
two decimals. Lines end in LF, about 32 bytes each. The customers grow with the
rows, as in real exports, so about 63 % of the (customer, integer) pairs are
groups of their own at every size and the output grows with the input.

    gen_sales.py ROWS [SEED]
"""
import random
import sys


def main() -> None:
    rows = int(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261214
    rng = random.Random(seed)
    # getrandbits draws from the Mersenne Twister directly, so the stream does
    # not depend on how a Python version maps floats to ranges.
    count = max(rows // 100, 1)
    customers = [f"CU{rng.getrandbits(32) % 10_000_000:07d}" for _ in range(count)]
    out = sys.stdout
    batch = []
    bits = rng.getrandbits
    for i in range(rows):
        r = bits(64)
        r, cust = divmod(r, count)
        r, prod = divmod(r, 100_000)
        r, num = divmod(r, 100)
        r, qty = divmod(r, 99)
        r, cents = divmod(r, 100_000)
        qty += 1
        if r % 50 == 0:
            qty = -(qty % 9 + 1)
        batch.append(f"{customers[cust]},PRD{prod:05d},{num},{qty},{cents // 100}.{cents % 100:02d}\n")
        if len(batch) == 65536:
            out.write("".join(batch))
            batch.clear()
    out.write("".join(batch))


if __name__ == "__main__":
    main()
