#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The files are kept in the repository; run this again after changing it.
Files in the corpus folders that this script does not name (reproducers of
fixed faults) are left alone.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, payload, size=None):
    """A RIFF chunk: id, size (the payload's unless given), payload, pad byte."""
    assert len(cid) == 4
    declared = len(payload) if size is None else size
    pad = b"\0" if len(payload) % 2 else b""
    return cid + struct.pack("<I", declared) + payload + pad


def riff(*chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def fmt16(channels, rate, bits, tag=1):
    align = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)


def fmt_chunk(channels, rate, bits):
    return chunk(b"fmt ", fmt16(channels, rate, bits))


def ramp(n, start=0):
    return bytes((start + 37 * i) & 0xFF for i in range(n))


PCM16_STEREO = fmt_chunk(2, 44100, 16)

WAVE_SEEDS = {
    # 8 frames of 16-bit stereo at 44.1 kHz.
    "pcm16_stereo.wav": riff(PCM16_STEREO, chunk(b"data", ramp(32))),
    # 16 frames of 8-bit mono at 22.05 kHz.
    "pcm8_mono.wav": riff(fmt_chunk(1, 22050, 8), chunk(b"data", ramp(16, 0x80))),
    "data_before_fmt.wav": riff(chunk(b"data", ramp(16)), PCM16_STEREO),
    # An odd-sized LIST (with its pad byte) and a fact chunk between format and data.
    "list_fact_between.wav": riff(
        PCM16_STEREO,
        chunk(b"LIST", b"INFO" + b"INAM" + struct.pack("<I", 5) + b"take1"),
        chunk(b"fact", struct.pack("<I", 4)),
        chunk(b"data", ramp(16)),
    ),
    # The 18-byte form of the PCM record, extra size 0.
    "fmt18.wav": riff(
        chunk(b"fmt ", fmt16(2, 48000, 16) + struct.pack("<H", 0)), chunk(b"data", ramp(8))
    ),
    # A format chunk too short for the 16 bytes of fields.
    "fmt14.wav": riff(chunk(b"fmt ", fmt16(1, 8000, 16)[:14]), chunk(b"data", ramp(4))),
    # IEEE float (tag 3) with 6 extra format bytes.
    "float_extra.wav": riff(
        chunk(b"fmt ", fmt16(1, 44100, 32, tag=3) + struct.pack("<H", 6) + b"\1\2\3\4\5\6"),
        chunk(b"fact", struct.pack("<I", 2)),
        chunk(b"data", ramp(8)),
    ),
    # Extensible format: 22 extra bytes (valid bits, channel mask, sub-format).
    "extensible.wav": riff(
        chunk(
            b"fmt ",
            fmt16(2, 44100, 16, tag=0xFFFE)
            + struct.pack("<HHI", 22, 16, 3)
            + bytes.fromhex("0100000000001000800000aa00389b71"),
        ),
        chunk(b"data", ramp(8)),
    ),
    "no_data.wav": riff(PCM16_STEREO, chunk(b"LIST", b"INFO")),
    "empty_data.wav": riff(PCM16_STEREO, chunk(b"data", b"")),
    # The data chunk claims 4096 bytes; the file ends after 12 of them.
    "data_past_end.wav": riff(PCM16_STEREO, chunk(b"data", ramp(12), size=4096), size=4096 + 36),
    # 7 bytes of 8-bit data, the pad byte, then a chunk that must not be read as data.
    "odd_data_pad.wav": riff(
        fmt_chunk(1, 11025, 8), chunk(b"data", ramp(7, 0x80)), chunk(b"LIST", b"INFOzzzz")
    ),
    # A RIFF size that ends before the data chunk.
    "riff_size_short.wav": riff(PCM16_STEREO, chunk(b"data", ramp(8)), size=28),
}

# The panel's defaults in file order: threshold, attenuation, sensitivity,
# the six switches, output left and right, reserved.
DEFAULT_SETTINGS = struct.pack("<12i", 54, 0, 54, 0, 0, 0, 0, 0, 0, 49, 49, 0)

SETTINGS_SEEDS = {
    "zeros.bin": bytes(48),
    "default.bin": DEFAULT_SETTINGS,
    "short47.bin": DEFAULT_SETTINGS[:47],
}


def write_corpus(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, content in sorted(seeds.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


def main():
    write_corpus("wave_reader_fuzz", WAVE_SEEDS)
    write_corpus("settings_record_fuzz", SETTINGS_SEEDS)


if __name__ == "__main__":
    main()
