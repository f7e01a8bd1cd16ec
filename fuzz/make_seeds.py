#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/,
and the format code target's dictionary, fuzz/format_code.dict.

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

def ext_fmt(channels, rate, bits, valid, sub_tag, mask=3):
    """An EXTENSIBLE format chunk with the PCM (1) or float (3) sub-format."""
    return chunk(
        b"fmt ",
        fmt16(channels, rate, bits, tag=0xFFFE)
        + struct.pack("<HHIH", 22, valid, mask, sub_tag)
        + bytes.fromhex("000000001000800000aa00389b71"),
    )


def float_fmt(channels, rate, bits):
    return chunk(b"fmt ", fmt16(channels, rate, bits, tag=3) + struct.pack("<H", 0))


def rf64(form, ds64_sizes, *chunks):
    """An RF64 or BW64 file: ds64 first, the sizes (riff, data, frames) there."""
    ds64 = chunk(b"ds64", struct.pack("<QQQI", *ds64_sizes, 0))
    body = b"WAVE" + ds64 + b"".join(chunks)
    return form + struct.pack("<I", 0xFFFFFFFF) + body


def bext(history):
    return chunk(b"bext", b"Q" * 602 + history)


DEEP_SEEDS = {
    # 24-bit stereo at 96 kHz as SoX and ffmpeg write it.
    "extensible_24.wav": riff(ext_fmt(2, 96000, 24, 24, 1), chunk(b"fact", struct.pack("<I", 4)),
                              chunk(b"data", ramp(24))),
    # 20 valid bits in 24.
    "extensible_20_in_24.wav": riff(ext_fmt(1, 48000, 24, 20, 1, mask=4), chunk(b"data", ramp(30))),
    "float32.wav": riff(float_fmt(2, 44100, 32), chunk(b"fact", struct.pack("<I", 4)), chunk(b"data", ramp(32))),
    "float64_extensible.wav": riff(ext_fmt(1, 44100, 64, 64, 3, mask=4), chunk(b"data", ramp(64))),
    "pcm32.wav": riff(fmt_chunk(2, 192000, 32), chunk(b"data", ramp(40))),
    "six_channels.wav": riff(ext_fmt(6, 48000, 16, 16, 1, mask=0x3F), chunk(b"data", ramp(12 * 5))),
    # RF64 with its ds64 sizes (the data size field says "see ds64"), and BW64.
    "rf64.wav": rf64(b"RF64", (4 + 36 + 48 + 8 + 36, 36, 6), ext_fmt(2, 44100, 24, 24, 1),
                     chunk(b"data", ramp(36), size=0xFFFFFFFF)),
    "bw64.wav": rf64(b"BW64", (4 + 36 + 24 + 8 + 16, 16, 4), fmt_chunk(2, 44100, 16),
                     chunk(b"data", ramp(16), size=0xFFFFFFFF)),
    # ds64 claiming more data than a 32-bit size holds.
    "rf64_huge.wav": rf64(b"RF64", (1 << 40, 1 << 39, 1 << 37), fmt_chunk(2, 44100, 16),
                          chunk(b"data", ramp(16), size=0xFFFFFFFF)),
    # Headers of unknown size, as written to a pipe.
    "stream_ffffffff.wav": riff(ext_fmt(2, 44100, 24, 24, 1), chunk(b"data", ramp(30), size=0xFFFFFFFF),
                                size=0xFFFFFFFF),
    "stream_zero.wav": riff(PCM16_STEREO, chunk(b"data", ramp(16), size=0), size=0),
    # The chunks a render carries, and those it drops, around the data.
    "carried_chunks.wav": riff(
        chunk(b"JUNK", bytes(12)),
        ext_fmt(2, 48000, 24, 24, 1),
        chunk(b"LIST", b"INFO" + chunk(b"INAM", b"take1\0")),
        bext(b"A=ANALOGUE\r\n"),
        chunk(b"levl", bytes(20)),
        chunk(b"cue ", struct.pack("<II", 1, 1) + bytes(16)),
        chunk(b"data", ramp(24)),
        chunk(b"LIST", b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"x\0")),
        chunk(b"smpl", bytes(36)),
        chunk(b"iXML", b"<BWFXML/>"),
    ),
}
WAVE_SEEDS.update(DEEP_SEEDS)

# The render's seeds: formats the engine processes, of odd lengths (the
# length picks every module on or off), with a data chunk that ends inside
# a frame or runs past the end of the file, and one it cannot process.
RENDER_SEEDS = {
    "pcm16_stereo.wav": WAVE_SEEDS["pcm16_stereo.wav"],
    "pcm8_mono_modules_on.wav": riff(fmt_chunk(1, 8000, 8), chunk(b"data", ramp(301, 0x80)))
    + b"\0",
    "partial_frame.wav": riff(fmt_chunk(2, 22050, 16), chunk(b"data", ramp(4 * 300 + 3))),
    "data_past_end.wav": WAVE_SEEDS["data_past_end.wav"],
    "long_modules_on.wav": riff(fmt_chunk(1, 44100, 16), chunk(b"data", ramp(3000))) + b"\0",
    "three_channels.wav": riff(fmt_chunk(3, 44100, 16), chunk(b"data", ramp(60))),
}
RENDER_SEEDS.update(DEEP_SEEDS)

# The panel's defaults in file order: threshold, attenuation, sensitivity,
# the six switches, output left and right, reserved.
DEFAULT_SETTINGS = struct.pack("<12i", 54, 0, 54, 0, 0, 0, 0, 0, 0, 49, 49, 0)

SETTINGS_SEEDS = {
    "zeros.bin": bytes(48),
    "default.bin": DEFAULT_SETTINGS,
    "short47.bin": DEFAULT_SETTINGS[:47],
}


def settings(*values):
    return struct.pack("<12i", *values)


INT_MIN, INT_MAX = -(2**31), 2**31 - 1

SETTINGS_FILE_SEEDS = {
    "empty.qlx": b"",
    "short47.qlx": DEFAULT_SETTINGS[:47],
    "default.qlx": DEFAULT_SETTINGS,
    # Every module on (both hum switches), then 64 bytes of audio.
    "all_on_audio.qlx": settings(80, 60, 100, 1, 1, 1, 1, 1, 1, 49, 49, 0) + ramp(64),
    # Positions past both ends of their ranges, switches not 0 or 1.
    "out_of_range.qlx": settings(-1, 110, 1000, 2, -1, 7, 0, 1, INT_MAX, 100, -5, 12345)
    + ramp(97, 3),
    "extremes.qlx": settings(INT_MIN, INT_MAX, INT_MIN, 1, 1, 1, 0, 1, 1, INT_MAX, INT_MIN, -1)
    + bytes([0x7F, 0xFF, 0x00, 0x80] * 24),
    # Full-scale square wave, 16-bit stereo (an even length), every module on.
    "loud.qlx": settings(0, 109, 109, 1, 1, 1, 1, 0, 1, 99, 0, 0)
    + struct.pack("<4h", 32767, 32767, -32768, -32768) * 40,
}


def format_input(code, text_size, device, mask, pick, audio=b""):
    """The format code target's input: code, text buffer size, input device,
    the device's 20-bit table mask, the item OK picks, then audio."""
    return struct.pack("<IBI", code, text_size, device) + struct.pack("<I", mask)[:3] + bytes(
        [pick]) + audio


FORMAT_CODE_SEEDS = {
    "default.bin": format_input(44216, 21, 0xFFFFFFFF, 0xFFFFF, 15, ramp(64)),
    "smallest.bin": format_input(8108, 20, 0, 0x00001, 0, ramp(32, 0x80)),
    "short_text.bin": format_input(22208, 0, 0, 0x0F0F0, 3),
    "off_table.bin": format_input(12345, 64, 0xFFFFFFFF, 0x55555, 200, ramp(40)),
    "no_device.bin": format_input(48216, 255, 4, 0xFFFFF, 1),
    "zero.bin": format_input(0, 21, 0xFFFFFFFF, 0, 0),
    "largest.bin": format_input(0xFFFFFFFF, 28, 0, 0xFFFFF, 19, ramp(30)),
    # 9 channels of 99 bits; and a rate past the engine's (above 2^31).
    "wide.bin": format_input(99999, 30, 0, 0xAAAAA, 5, ramp(100)),
    "huge_rate.bin": format_input(3000000216, 40, 0, 0xFFFFF, 7, ramp(64)),
}

COMMAND_LINE_SEEDS = {
    "empty.txt": b"",
    "path.txt": b"take.wav",
    "play_path_with_space.txt": b"/PLAY C:\\Audio\\take 1.wav",
    "lower_dash.txt": b"-play take.wav",
    "playx.txt": b"/PLAYX take.wav",
    "every_word.txt": b"  /LOOP /sticky -GLOBAL /close music/take.wav /PLAY ",
    "quoted.txt": b'"C:\\quoted path\\take.wav"',
    "play_only.txt": b"   /play",
    "long_word.txt": b"/ABCDEFGHIJ -PLAYPLAY x\\y/z",
    "tab.txt": b"/PLAY\ttake.wav",
    "absolute.txt": b"-play /home/u/Audio/take 1.wav",
    "root_word.txt": b"/PLAY /take.wav /a/b",
}

# Libfuzzer dictionary of the format code target: the table's codes and the
# default device as they lie in the input (little-endian 32-bit).
FORMAT_CODES = [8108, 8208, 8116, 8216, 11108, 11208, 11116, 11216, 22108, 22208, 22116, 22216,
                44108, 44208, 44116, 44216, 48108, 48208, 48116, 48216]


def write_format_dictionary():
    lines = ["# The format table's codes and the default device (little-endian u32).",
             "# Written by make_seeds.py."]
    for code in FORMAT_CODES + [0xFFFFFFFF]:
        escaped = "".join("\\x%02x" % b for b in struct.pack("<I", code))
        lines.append('code_%d="%s"' % (code, escaped))
    with open(os.path.join(HERE, "format_code.dict"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_corpus(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, content in sorted(seeds.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


def main():
    write_corpus("wave_reader_fuzz", WAVE_SEEDS)
    write_corpus("render_fuzz", RENDER_SEEDS)
    write_corpus("settings_record_fuzz", SETTINGS_SEEDS)
    write_corpus("settings_file_fuzz", SETTINGS_FILE_SEEDS)
    write_corpus("format_code_fuzz", FORMAT_CODE_SEEDS)
    write_corpus("command_line_fuzz", COMMAND_LINE_SEEDS)
    write_format_dictionary()


if __name__ == "__main__":
    main()
