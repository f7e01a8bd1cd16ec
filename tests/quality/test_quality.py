"""The evaluation tool's own measurements, on fixtures whose answers are known."""
import sys
import unittest
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'bench/quality'))
import corpus  # noqa: E402
import degrade  # noqa: E402
import scores  # noqa: E402

RATE = 8000


def music(seconds=1.0, seed=3):
    rng = np.random.default_rng(seed)
    return 0.1 * rng.standard_normal((int(seconds * RATE), 2))


class LagAndSnr(unittest.TestCase):
    def test_lag_is_found_and_removed_ahead_and_behind(self):
        clean = music()
        for lag in (0, 37, -12):
            out = scores.aligned(clean, -lag, len(clean) + 5)  # delayed by `lag`, 5 frames longer
            found = scores.find_lag(out, clean, RATE)
            self.assertEqual(found, lag)
            y = scores.aligned(out, found, len(clean))
            edge = slice(abs(lag), len(clean) - abs(lag))
            np.testing.assert_array_equal(y[edge], clean[edge])

    def test_snr_of_noise_at_a_known_level_and_the_cap_for_identity(self):
        clean = music()
        noise = np.random.default_rng(9).standard_normal(clean.shape)
        noise *= np.sqrt(np.sum(clean ** 2) / np.sum(noise ** 2)) / 10  # 20 dB below
        self.assertAlmostEqual(scores.snr_db(clean, clean + noise), 20.0, places=6)
        self.assertEqual(scores.snr_db(clean, clean), scores.SNR_CAP_DB)

    def test_band_levels_of_a_gain_and_of_a_band_removed(self):
        clean = music(2.0)
        levels = scores.band_levels(clean, 0.5 * clean, RATE)
        for name in scores.BANDS_HZ:
            self.assertAlmostEqual(levels[name], -6.0206, places=3)
        spectrum = np.fft.rfft(clean, axis=0)
        f = np.fft.rfftfreq(len(clean), 1.0 / RATE)
        spectrum[(f >= 707) & (f < 1414)] *= 0.1
        levels = scores.band_levels(clean, np.fft.irfft(spectrum, len(clean), axis=0), RATE)
        self.assertAlmostEqual(levels['1 kHz'], -20.0, places=3)
        self.assertAlmostEqual(levels['80-250 Hz'], 0.0, places=3)


class Clicks(unittest.TestCase):
    def test_a_click_is_fixed_only_when_its_error_falls_10_db(self):
        clean = music(2.0)
        damage, clicks = degrade.impulses(np.random.default_rng(1), clean.shape, RATE, 4,
                                          degrade.CLICK_WIDTHS, (-12.0, -6.0))
        degraded = clean + damage
        cases = [(clean, True), (degraded, False),
                 (clean + damage * 10 ** (-9 / 20), False),   # its error 9 dB down
                 (clean + damage * 10 ** (-10.5 / 20), True)]
        for out, fixed in cases:
            result = scores.clicks_fixed(clean, degraded, out, clicks, RATE)
            self.assertEqual([ok for _, ok in result], [fixed] * len(clicks))

    def test_recorded_clicks_are_where_the_damage_is(self):
        shape = (3 * RATE, 2)
        damage, clicks = degrade.impulses(np.random.default_rng(2), shape, RATE, degrade.CLICK_COUNT,
                                          degrade.CLICK_WIDTHS, degrade.CLICK_LEVEL_DB)
        mask = np.zeros(shape[0], bool)
        for c in clicks:
            mask[c['start']:c['start'] + c['width']] = True
        self.assertEqual(len(clicks), degrade.CLICK_COUNT)
        self.assertFalse(np.any(damage[~mask]))
        self.assertFalse(np.any(damage[:int(degrade.CLICKS_FROM_S * RATE)]))
        widths = [c['width'] for c in clicks]
        self.assertEqual(sum(w <= 8 for w in widths), degrade.CLICK_COUNT // 2)
        self.assertTrue(all(1 <= w <= 40 for w in widths))
        shares = scores.click_shares(scores.clicks_fixed(np.zeros(shape), damage, damage, clicks, RATE))
        self.assertEqual(shares, {'1-8': {'clicks': 50, 'fixed': 0}, '9-40': {'clicks': 50, 'fixed': 0}})


class Hum(unittest.TestCase):
    def test_hum_left_reads_each_drifting_harmonic_and_ignores_music(self):
        rate = 48000
        shape = (4 * rate, 1)
        hum, info = degrade.hum(np.random.default_rng(4), shape, rate, 60.0)
        self.assertEqual(len(info['harmonics']), 16)
        bed = 0.01 * np.random.default_rng(5).standard_normal(shape)  # -40 dBFS of other sound
        half = {'harmonics': [dict(h, level_db=h['level_db'] - 6.0206) for h in info['harmonics']],
                **{k: v for k, v in info.items() if k != 'harmonics'}}
        for residual, expected in ((hum, info), (bed + 0.5 * hum, half)):
            for h, left in zip(expected['harmonics'], scores.hum_left(residual, info, rate)):
                self.assertAlmostEqual(left['left_dbfs'], h['level_db'], delta=0.5)
        self.assertTrue(all(h['left_dbfs'] < -75 for h in scores.hum_left(bed, info, rate)))


class Corpus(unittest.TestCase):
    def test_a_seed_gives_the_same_material_and_another_seed_other_material(self):
        for material in ('music', 'speech'):
            a = corpus.clean(material, 5, 44100, 2, 1.5)
            self.assertTrue(np.array_equal(a, corpus.clean(material, 5, 44100, 2, 1.5)))
            b = corpus.clean(material, 6, 44100, 2, 1.5)
            self.assertFalse(len(a) == len(b) and np.array_equal(a, b))
            lead = int(corpus.LEAD_SILENCE_S * 44100)
            self.assertFalse(np.any(a[:lead]))
            self.assertGreater(np.abs(a[lead:]).max(), 0.01)
            self.assertLess(np.abs(a).max(), 1.0)


if __name__ == '__main__':
    unittest.main()
