"""Clean originals: synthetic music and espeak-ng speech, each led by one
second of digital silence. Everything is drawn from a numpy Generator, so a
seed gives the same material every time and another seed other material
(key, tempo, timbre, texture, level, voice, text)."""
import subprocess
import tempfile
from pathlib import Path

import numpy as np

import wavfile

LEAD_SILENCE_S = 1.0
TAIL_SILENCE_S = 0.25
NOTE_FADE_S = 0.006  # every note ends with a short fade, never a step
HIGHEST_PARTIAL = 0.45  # of the sample rate: partials above it are left out
SCALES = {'major': [0, 2, 4, 5, 7, 9, 11], 'minor': [0, 2, 3, 5, 7, 8, 10],
          'pentatonic': [0, 2, 4, 7, 9]}


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def db(level):
    return 10.0 ** (level / 20.0)


def timbre(rng):
    """How a voice sounds: partial count and roll-off, inharmonicity, the
    weight of even partials."""
    return {'partials': int(rng.integers(4, 24)), 'rolloff': rng.uniform(0.7, 2.0),
            'stretch': rng.uniform(0.0, 4e-4), 'even': rng.uniform(0.3, 1.0)}


def tone(rng, rate, freq, length, voice, pluck):
    """One note: harmonic partials with their own envelopes. A pluck decays
    from a sharp attack (upper partials faster); a sustained note has an
    attack-decay-sustain-release envelope and a slight vibrato."""
    n = max(int(length * rate), 16)
    t = np.arange(n) / rate
    k = np.arange(1, voice['partials'] + 1)
    freqs = freq * k * np.sqrt(1.0 + voice['stretch'] * k * k)
    keep = freqs < HIGHEST_PARTIAL * rate
    k, freqs = k[keep], freqs[keep]
    amps = k ** -voice['rolloff'] * np.where(k % 2 == 0, voice['even'], 1.0)
    amps *= rng.uniform(0.6, 1.0, len(k))
    phases = rng.uniform(0, 2 * np.pi, len(k))
    if pluck:
        decay = rng.uniform(1.5, 6.0) * (1.0 + 0.35 * (k - 1))
        env = np.exp(-np.outer(t, decay)) * np.minimum(1.0, t / 0.002)[:, None]
        arg = 2 * np.pi * np.outer(t, freqs)
    else:
        attack, release = rng.uniform(0.01, 0.25), rng.uniform(0.05, 0.4)
        sustain = rng.uniform(0.4, 0.9)
        shape = np.minimum(t / attack, 1.0) * (sustain + (1 - sustain) * np.exp(-t / 0.15))
        shape *= np.clip((length - t) / release, 0.0, 1.0)
        env = shape[:, None]
        vibrato = rng.uniform(0, 0.004) * np.sin(2 * np.pi * rng.uniform(4, 6.5) * t)
        arg = 2 * np.pi * np.outer(t + np.cumsum(vibrato) / rate, freqs)
    fade = np.clip((n - 1 - np.arange(n)) / (NOTE_FADE_S * rate), 0.0, 1.0)
    return (env * amps * np.sin(arg + phases)).sum(axis=1) * fade


def chirp(rng, rate):
    """A logarithmic sweep with raised-cosine ends."""
    length = rng.uniform(0.4, 1.5)
    n = int(length * rate)
    f1, f2 = rng.uniform(80, 400), rng.uniform(2000, 0.4 * rate)
    if rng.random() < 0.5:
        f1, f2 = f2, f1
    t = np.arange(n) / rate
    ratio = np.log(f2 / f1)
    phase = 2 * np.pi * f1 * length / ratio * (np.exp(t / length * ratio) - 1)
    edge = np.minimum(1.0, np.minimum(t, length - t) / 0.02)
    return 0.3 * np.sin(phase) * (0.5 - 0.5 * np.cos(np.pi * edge))


class Mix:
    """A stereo or mono bus that voices are panned into."""

    def __init__(self, rate, channels, seconds):
        self.rate, self.channels = rate, channels
        self.buffer = np.zeros((int(seconds * rate) + rate, channels))

    def add(self, signal, start_s, pan):
        start = int(start_s * self.rate)
        end = min(start + len(signal), len(self.buffer))
        if end <= start:
            return
        gains = [np.cos(pan * np.pi / 2), np.sin(pan * np.pi / 2)] if self.channels == 2 else [1.0]
        for c, g in enumerate(gains):
            self.buffer[start:end, c] += g * signal[:end - start]


def music(rng, rate, channels, seconds):
    """A short piece: a bass line, chords (sustained or strummed), a plucked
    or sustained melody and a chirp, at a seeded key, tempo and density."""
    mix = Mix(rate, channels, seconds)
    beat = 60.0 / rng.uniform(60, 170)
    root = int(rng.integers(33, 52))
    scale = SCALES[rng.choice(list(SCALES))]
    degree = lambda d: root + 12 * (d // len(scale)) + scale[d % len(scale)]
    density = rng.uniform(0.5, 2.5)
    bass, pad, lead = timbre(rng), timbre(rng), timbre(rng)
    pad_pluck, lead_pluck = rng.random() < 0.4, rng.random() < 0.6
    t = 0.0
    while t < seconds:  # bass and chords, one bar of four beats at a time
        chord = int(rng.integers(0, len(scale)))
        mix.add(db(rng.uniform(-6, 0)) * tone(rng, rate, midi_hz(degree(chord)), 4 * beat, bass, False),
                t, 0.5)
        for j, step in enumerate((0, 2, 4, 6)[:int(rng.integers(3, 5))]):
            note = midi_hz(degree(chord + step) + 12)
            onset = t + (j * rng.uniform(0.01, 0.05) if pad_pluck else 0.0)
            mix.add(db(rng.uniform(-12, -6)) * tone(rng, rate, note, 4 * beat, pad, pad_pluck),
                    onset, rng.uniform(0.1, 0.9))
        t += 4 * beat
    t = rng.uniform(0, 2 * beat)
    while t < seconds:  # melody
        length = beat * rng.choice([0.25, 0.5, 1.0, 1.5]) / density
        note = midi_hz(degree(int(rng.integers(7, 7 + 2 * len(scale)))) + 12)
        mix.add(db(rng.uniform(-8, -2)) * tone(rng, rate, note, max(length, 0.08) * 1.5, lead, lead_pluck),
                t, rng.uniform(0.2, 0.8))
        t += length
    mix.add(chirp(rng, rate), rng.uniform(0, max(seconds - 1.5, 0.1)), rng.uniform(0, 1))
    out = mix.buffer[:int(seconds * rate)]
    out *= np.clip((len(out) - np.arange(len(out))) / (0.05 * rate), 0.0, 1.0)[:, None]
    return out / np.abs(out).max() * db(rng.uniform(-18, -4))


TEXTS = [
    ('en-us', 'The quick brown fox jumps over the lazy dog, and then it rests.'),
    ('en-us', 'Please record the second take after the short pause at the end.'),
    ('en-gb', 'She sells sea shells by the sea shore on a windy afternoon.'),
    ('en-gb', 'Every old record holds a little of the room it was made in.'),
    ('en-gb-scotland', 'Turn the volume down a little, the needle is jumping again.'),
    ('en-gb-x-rp', 'Seven silver swans swam silently past the mill at dawn.'),
    ('de', 'Die alte Schallplatte knistert, aber die Stimme klingt noch klar.'),
    ('fr', 'Le vieux disque craque un peu, mais la chanson reste belle.'),
    ('es', 'La grabacion tiene ruido, pero las palabras se entienden bien.'),
    ('it', 'Il nastro e vecchio, eppure la musica suona ancora viva.'),
    ('nl', 'De opname is oud, maar de stem is nog steeds goed te horen.'),
    ('sv', 'Den gamla skivan spelas en gang till innan kvallen ar slut.'),
]
VARIANTS = ['m1', 'm2', 'm3', 'm4', 'm5', 'm7', 'f1', 'f2', 'f3', 'f4', 'f5']


def resample(x, rate_in, rate_out):
    """Band-limited resampling of a whole signal through its spectrum."""
    n_out = int(round(len(x) * rate_out / rate_in))
    spectrum = np.fft.rfft(x)
    out = np.zeros(n_out // 2 + 1, dtype=complex)
    m = min(len(out), len(spectrum))
    out[:m] = spectrum[:m]
    return np.fft.irfft(out, n_out) * (n_out / len(x))


def speech(rng, rate, channels, seconds):
    """espeak-ng saying one or two seeded sentences with a seeded voice
    variant, speed and pitch; stereo is the voice panned with a small delay."""
    picks = rng.choice(len(TEXTS), size=2, replace=False)
    language = TEXTS[picks[0]][0]
    text = ' '.join(TEXTS[i][1] for i in picks[:1 + int(seconds > 4)])
    voice = f'{language}+{rng.choice(VARIANTS)}'
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / 'speech.wav'
        subprocess.run(['espeak-ng', '-v', voice, '-s', str(int(rng.integers(120, 200))),
                        '-p', str(int(rng.integers(20, 80))), '-w', str(path), text],
                       check=True, capture_output=True)
        x, rate_in = wavfile.read(path)
    x = resample(x[:, 0], rate_in, rate)[:int((seconds + 3) * rate)]
    x = x / np.abs(x).max() * db(rng.uniform(-16, -3))
    if channels == 1:
        return x[:, None]
    pan, delay = rng.uniform(0.2, 0.8), int(rng.integers(0, int(0.0006 * rate)))
    right = np.concatenate([np.zeros(delay), x[:len(x) - delay]])
    return np.stack([np.cos(pan * np.pi / 2) * x, np.sin(pan * np.pi / 2) * right], axis=1)


def clean(material, seed, rate, channels, seconds):
    """The clean original as it is stored: one second of digital silence, the
    material, a short silent tail, on the 16-bit grid."""
    rng = np.random.default_rng([seed, rate, channels, 1 if material == 'speech' else 0])
    body = (speech if material == 'speech' else music)(rng, rate, channels, seconds)
    lead = np.zeros((int(LEAD_SILENCE_S * rate), channels))
    tail = np.zeros((int(TAIL_SILENCE_S * rate), channels))
    return wavfile.quantise(np.concatenate([lead, body, tail]))
