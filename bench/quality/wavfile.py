"""16-bit PCM WAVE files as float arrays (frames x channels, full scale 1.0)."""
import wave

import numpy as np

FULL_SCALE = 32768.0


def quantise(x):
    """Rounds float samples to the 16-bit grid (clipped), still as floats."""
    return np.clip(np.round(x * FULL_SCALE), -32768, 32767) / FULL_SCALE


def write(path, x, rate):
    x = np.atleast_2d(x.T).T if x.ndim == 1 else x
    pcm = np.clip(np.round(x * FULL_SCALE), -32768, 32767).astype('<i2')
    with wave.open(str(path), 'wb') as w:
        w.setnchannels(pcm.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def read(path):
    """Returns (samples as frames x channels float64, rate). 16-bit only."""
    with wave.open(str(path), 'rb') as w:
        if w.getsampwidth() != 2:
            raise ValueError(f'{path}: {8 * w.getsampwidth()}-bit, expected 16-bit')
        channels, rate = w.getnchannels(), w.getframerate()
        data = w.readframes(w.getnframes())
    pcm = np.frombuffer(data, dtype='<i2').reshape(-1, channels)
    return pcm.astype(np.float64) / FULL_SCALE, rate
