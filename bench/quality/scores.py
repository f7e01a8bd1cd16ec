"""Scores of a processed file against its clean original. Signals are
frames x channels at full scale 1.0; energies are summed over channels."""
import numpy as np

import degrade

MAX_LAG_S = 0.1
CLICK_MARGIN_S = 0.001   # the error around a click: its samples and 1 ms either side
CLICK_FIXED_DB = -10.0   # fixed: that error at least 10 dB below the click's own
BANDS_HZ = {'80-250 Hz': (80.0, 250.0), '1 kHz': (707.0, 1414.0)}  # 1 kHz: its octave
TINY = 1e-30
SNR_CAP_DB = 99.0


def db(power):
    return 10 * np.log10(power + TINY)


def find_lag(out, clean, rate):
    """The delay of `out` behind `clean` in frames (negative: ahead), from the
    peak of their cross-correlation (channels summed) within MAX_LAG_S."""
    a, b = out.sum(axis=1), clean.sum(axis=1)
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    xc = np.fft.irfft(np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n)), n)
    limit = int(MAX_LAG_S * rate)
    candidates = np.concatenate([np.arange(0, limit + 1), np.arange(-limit, 0)])
    return int(candidates[np.argmax(xc[candidates])])


def aligned(out, lag, frames):
    """`out` moved back by `lag` frames and cut or zero-padded to `frames`."""
    moved = out[lag:] if lag >= 0 else np.concatenate([np.zeros((-lag, out.shape[1])), out])
    if len(moved) >= frames:
        return moved[:frames]
    return np.concatenate([moved, np.zeros((frames - len(moved), out.shape[1]))])


def snr_db(clean, x):
    """SNR of x against clean; SNR_CAP_DB stands for identical or nearly."""
    return min(db(np.sum(clean ** 2)) - db(np.sum((x - clean) ** 2)), SNR_CAP_DB)


def clicks_fixed(clean, degraded, out, clicks, rate):
    """Per click: its width and whether the error of `out` around it is at
    least CLICK_FIXED_DB below the error the click itself made there."""
    margin = int(CLICK_MARGIN_S * rate)
    result = []
    for c in clicks:
        lo, hi = max(c['start'] - margin, 0), c['start'] + c['width'] + margin
        before = np.sum((degraded[lo:hi] - clean[lo:hi]) ** 2)
        after = np.sum((out[lo:hi] - clean[lo:hi]) ** 2)
        result.append((c['width'], bool(db(after) - db(before) <= CLICK_FIXED_DB)))
    return result


def click_shares(fixed):
    """Share fixed (percent) and count in each width class."""
    out = {}
    for lo, hi in degrade.CLICK_WIDTHS:
        cls = [ok for width, ok in fixed if lo <= width <= hi]
        out[f'{lo}-{hi}'] = {'clicks': len(cls), 'fixed': int(sum(cls))}
    return out


def hum_left(residual, info, rate):
    """Level (dBFS, peak of the sinusoid) of what is left of each hum
    harmonic: the residual's component that follows the harmonic's own
    drifting phase, the loudest channel."""
    phase = degrade.hum_phase(info, len(residual), rate)
    left = []
    for h in info['harmonics']:
        carrier = np.exp(-1j * (h['k'] * phase))
        amplitude = np.abs(2.0 * (residual * carrier[:, None]).mean(axis=0)).max()
        left.append({'k': h['k'], 'hz': h['k'] * info['mains'], 'in_dbfs': h['level_db'],
                     'left_dbfs': round(20 * np.log10(amplitude + TINY), 2)})
    return left


def band_levels(clean, x, rate):
    """Level of `x` against `clean` (dB) in each of BANDS_HZ."""
    f = np.fft.rfftfreq(len(clean), 1.0 / rate)
    pc = np.abs(np.fft.rfft(clean, axis=0)) ** 2
    px = np.abs(np.fft.rfft(x, axis=0)) ** 2
    out = {}
    for name, (lo, hi) in BANDS_HZ.items():
        band = (f >= lo) & (f < hi)
        out[name] = round(float(db(px[band].sum()) - db(pc[band].sum())), 3)
    return out


def score(clean, degraded, out, rate, truth):
    """Every figure of one processed file."""
    lag = find_lag(out, clean, rate)
    y = aligned(out, lag, len(clean))
    figures = {'lag': lag, 'frames_in': len(clean), 'frames_out': len(out),
               'snr_out_db': round(snr_db(clean, y), 3), 'bands_db': band_levels(clean, y, rate)}
    if np.any(degraded != clean):  # a clean file through has no SNR of its own to gain on
        figures['snr_in_db'] = round(snr_db(clean, degraded), 3)
        figures['snr_gain_db'] = round(figures['snr_out_db'] - figures['snr_in_db'], 3)
    if 'clicks' in truth:
        figures['clicks'] = click_shares(clicks_fixed(clean, degraded, y, truth['clicks'], rate))
    if 'hum' in truth:
        figures['hum'] = hum_left(y - clean, truth['hum'], rate)
    return figures
