"""Degradations added to a clean original, each with what a score needs to
know about it (the noise level, where the clicks are, the hum's phase)."""
import numpy as np

CLICK_COUNT = 100
CLICK_WIDTHS = ((1, 8), (9, 40))   # the two classes scored, half the clicks each
CLICK_LEVEL_DB = (-24.0, -6.0)     # peak level of a click, dBFS
CLICKS_FROM_S = 1.0               # no click in the leading second
CLICK_GAP_S = 0.004                # least distance between two clicks
CRACKLE_PER_S = (40, 90)
CRACKLE_LEVEL_DB = (-42.0, -24.0)
HUM_DRIFT_HZ = 0.5                 # the mains frequency wanders at most this far
HUM_TOP_HZ = 1000.0                # harmonics up to here
HUM_LEVEL_DB = (-40.0, -30.0)      # the fundamental's peak level, dBFS
HUM_SLOPE_DB = (0.5, 1.1)          # each harmonic this much below the one before
RUMBLE_BAND_HZ = (3.0, 35.0)
RUMBLE_LEVEL_DB = (-32.0, -24.0)   # RMS, dBFS

JOBS = ['clean', 'white-40', 'white-30', 'pink-40', 'pink-30', 'clicks', 'crackle',
        'hum-50', 'hum-60', 'rumble', 'all-50', 'all-60']


def rms_db(x):
    return 10 * np.log10(np.mean(x ** 2) + 1e-30)


def shaped_noise(rng, n, rate, gain_of_hz):
    """Gaussian noise shaped in the spectrum by gain_of_hz(f)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    return np.fft.irfft(spectrum * gain_of_hz(np.fft.rfftfreq(n, 1.0 / rate)), n)


def noise(rng, shape, rate, colour, level_db):
    """White or pink (-3 dB per octave from 20 Hz) noise, each channel on its
    own, at exactly level_db RMS."""
    out = np.empty(shape)
    for c in range(shape[1]):
        if colour == 'white':
            x = rng.standard_normal(shape[0])
        else:
            x = shaped_noise(rng, shape[0], rate, lambda f: 1.0 / np.sqrt(np.maximum(f, 20.0)))
        out[:, c] = x * 10 ** ((level_db - rms_db(x)) / 20)
    return out


def click_shape(rng, kind, width, rate):
    """One click of `width` samples at unit peak: a group of spikes, a ringing
    tone, a noise burst, or a one-sided pop."""
    n = np.arange(width)
    if kind == 'impulse':
        x = rng.choice([-1.0, 1.0], width) * rng.uniform(0.4, 1.0, width)
    elif kind == 'ring':
        f = rng.uniform(1500, min(9000, 0.4 * rate))
        x = np.exp(-n / max(width / 3.0, 0.5)) * np.sin(2 * np.pi * f * n / rate + rng.uniform(0, 2 * np.pi))
    elif kind == 'burst':
        x = rng.standard_normal(width) * np.sin(np.pi * (n + 0.5) / width)
    else:
        x = rng.choice([-1.0, 1.0]) * np.sin(np.pi * (n + 0.5) / width) ** 0.5
    return x / max(np.abs(x).max(), 1e-9)


def impulses(rng, shape, rate, count, widths, level_db):
    """`count` clicks at random places after the leading second (kept as the
    noise sample a profile is taken from) that keep CLICK_GAP_S apart; returns the
    signal and the list of clicks (first sample, width, kind, peak dBFS).
    Each click is in every channel, with a gain per channel."""
    out = np.zeros(shape)
    gap = int(CLICK_GAP_S * rate) + widths[-1][1]
    first = int(CLICKS_FROM_S * rate) + gap
    slots = rng.choice(np.arange(first, shape[0] - gap, gap), size=count, replace=False)
    clicks = []
    for i, start in enumerate(np.sort(slots)):
        lo, hi = widths[i % len(widths)]
        width = int(rng.integers(lo, hi + 1))
        kind = rng.choice(['impulse', 'ring', 'burst', 'pop'])
        level = rng.uniform(*level_db)
        x = click_shape(rng, kind, width, rate) * 10 ** (level / 20)
        for c in range(shape[1]):
            out[start:start + width, c] += x * rng.uniform(0.6, 1.0)
        clicks.append({'start': int(start), 'width': width, 'kind': str(kind), 'level_db': round(level, 2)})
    return out, clicks


def crackle(rng, shape, rate):
    """Dense small clicks (1-4 samples) at a seeded rate per second."""
    count = int(rng.uniform(*CRACKLE_PER_S) * shape[0] / rate)
    return impulses(rng, shape, rate, count, [(1, 4)], CRACKLE_LEVEL_DB)


def hum(rng, shape, rate, mains):
    """Mains hum: every harmonic of `mains` up to HUM_TOP_HZ, the fundamental
    drifting slowly by up to HUM_DRIFT_HZ. Returns the signal and its
    description; hum_phase() rebuilds the phase track from it."""
    offset = rng.uniform(-0.25, 0.25)
    info = {'mains': mains, 'offset_hz': offset,
            'swing_hz': rng.uniform(0.1, HUM_DRIFT_HZ - abs(offset)),
            'period_s': rng.uniform(2.0, 8.0), 'swing_phase': rng.uniform(0, 2 * np.pi),
            'harmonics': []}
    first = rng.uniform(*HUM_LEVEL_DB)
    slope = rng.uniform(*HUM_SLOPE_DB)
    for k in range(1, int(HUM_TOP_HZ // mains) + 1):
        level = first - slope * (k - 1) - (4.0 if k % 2 == 0 else 0.0) + rng.uniform(-3, 3)
        info['harmonics'].append({'k': k, 'level_db': round(level, 2), 'phase': rng.uniform(0, 2 * np.pi)})
    phase = hum_phase(info, shape[0], rate)
    x = sum(10 ** (h['level_db'] / 20) * np.cos(h['k'] * phase + h['phase']) for h in info['harmonics'])
    gains = [1.0, rng.uniform(0.7, 1.0)][:shape[1]]
    return x[:, None] * np.array(gains)[None, :], info


def hum_phase(info, n, rate):
    """Phase of the fundamental, in radians, sample by sample."""
    t = np.arange(n) / rate
    freq = info['mains'] + info['offset_hz'] + info['swing_hz'] * np.sin(
        2 * np.pi * t / info['period_s'] + info['swing_phase'])
    return 2 * np.pi * np.cumsum(freq) / rate


def rumble(rng, shape, rate):
    """Low-frequency noise in RUMBLE_BAND_HZ, the same in every channel."""
    lo, hi = RUMBLE_BAND_HZ
    x = shaped_noise(rng, shape[0], rate, lambda f: ((f >= lo) & (f <= hi)) / np.maximum(f, lo))
    level = rng.uniform(*RUMBLE_LEVEL_DB)
    x *= 10 ** ((level - rms_db(x)) / 20)
    return np.repeat(x[:, None], shape[1], axis=1), {'level_db': round(level, 2)}


def apply(job, clean, rate, rng):
    """Returns (degradation signal, truth) for one job."""
    shape = clean.shape
    if job == 'clean':
        return np.zeros(shape), {}
    if job.startswith(('white', 'pink')):
        colour, level = job.split('-')
        return noise(rng, shape, rate, colour, -float(level)), {'noise': colour, 'noise_db': -float(level)}
    if job == 'clicks':
        x, clicks = impulses(rng, shape, rate, CLICK_COUNT, CLICK_WIDTHS, CLICK_LEVEL_DB)
        return x, {'clicks': clicks}
    if job == 'crackle':
        x, clicks = crackle(rng, shape, rate)
        return x, {'clicks': clicks}
    if job.startswith('hum'):
        x, info = hum(rng, shape, rate, float(job.split('-')[1]))
        return x, {'hum': info}
    if job == 'rumble':
        x, info = rumble(rng, shape, rate)
        return x, {'rumble': info}
    mains = float(job.split('-')[1])  # all-50, all-60: everything together
    colour = 'white' if rng.random() < 0.5 else 'pink'
    parts = [noise(rng, shape, rate, colour, -40.0)]
    x, clicks = impulses(rng, shape, rate, CLICK_COUNT, CLICK_WIDTHS, CLICK_LEVEL_DB)
    parts.append(x)
    parts.append(crackle(rng, shape, rate)[0])
    x, hum_info = hum(rng, shape, rate, mains)
    parts.append(x)
    x, rumble_info = rumble(rng, shape, rate)
    parts.append(x)
    return sum(parts), {'noise': colour, 'noise_db': -40.0, 'clicks': clicks, 'hum': hum_info,
                        'rumble': rumble_info}
