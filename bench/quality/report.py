"""The summary table: one row per job of the issue, each with its target,
the best peer chain, Quellix classic and Quellix adaptive. Figures are means
over the files of a seed set unless a row says otherwise."""
import numpy as np

CLASSIC, ADAPTIVE = 'Quellix classic', 'Quellix adaptive'
NA = 'n/a'


def pick(results, jobs, chain=None, task=None):
    return [r for r in results if r['job'] in jobs and (chain is None or r['chain'] == chain)
            and (task is None or r['task'] == task) and 'error' not in r]


def mean(values):
    return float(np.mean(values)) if values else None


def signed(x, unit=''):
    return NA if x is None else f'{x:+.1f}{unit}'


class Row:
    """A job: `figures(results, chain)` gives its numbers for one chain (None
    when the chain did not run), `cell` prints them, `rank` orders peers
    (larger is better), `met` says whether they reach the target."""
    peer_rank = True

    def __init__(self, label, target):
        self.label, self.target = label, target


class SnrGainRow(Row):
    def __init__(self, label, target, jobs, least=None):
        super().__init__(label, target)
        self.jobs, self.least = jobs, least

    def figures(self, results, chain):
        values = [mean([r['snr_gain_db'] for r in pick(results, [j], chain)]) for j in self.jobs]
        return None if values.count(None) == len(values) else values

    def cell(self, f):
        return ' / '.join(signed(v) for v in f)

    def rank(self, f):
        return np.mean([v for v in f if v is not None])

    def met(self, f):
        return None if self.least is None or None in f else min(f) >= self.least


class CleanRow(Row):
    """A clean original through a task's settings: SNR for music / speech
    and, when asked, the largest 1 kHz band deviation."""
    peer_rank = False

    def __init__(self, label, target, task, least, band_limit=None):
        super().__init__(label, target)
        self.task, self.least, self.band_limit = task, least, band_limit

    def figures(self, results, chain):
        rs = pick(results, ['clean'], chain, self.task)
        if not rs:
            return None
        by = {m: mean([r['snr_out_db'] for r in rs if r['material'] == m]) for m in ('music', 'speech')}
        band = max((r['bands_db']['1 kHz'] for r in rs), key=abs)
        return [by['music'], by['speech'], band]

    def cell(self, f):
        text = f'{f[0]:.1f} dB music / {f[1]:.1f} dB speech'
        return text + (f', 1 kHz {f[2]:+.2f} dB' if self.band_limit else '')

    def met(self, f):
        return min(f[:2]) >= self.least and (self.band_limit is None or abs(f[2]) <= self.band_limit)


class ClicksRow(Row):
    def figures(self, results, chain):
        rs = pick(results, ['clicks'], chain)
        if not rs:
            return None
        shares = []
        for cls in ('1-8', '9-40'):
            n = sum(r['clicks'][cls]['clicks'] for r in rs)
            shares.append(100.0 * sum(r['clicks'][cls]['fixed'] for r in rs) / max(n, 1))
        return shares + [mean([r['snr_gain_db'] for r in rs])]

    def cell(self, f):
        return f'{f[0]:.0f} % / {f[1]:.0f} %, {signed(f[2], " dB")}'

    def rank(self, f):
        return f[0] + f[1]

    def met(self, f):
        return f[0] >= 98 and f[1] >= 80 and f[2] >= 6


class HumRow(Row):
    """Worst harmonic left over every hum file, how many harmonics are at or
    below -70 dBFS, and the largest 80-250 Hz band deviation."""

    def figures(self, results, chain):
        rs = pick(results, ['hum-50', 'hum-60'], chain)
        if not rs:
            return None
        levels = [h['left_dbfs'] for r in rs for h in r['hum']]
        band = max((r['bands_db']['80-250 Hz'] for r in rs), key=abs)
        return [max(levels), sum(v <= -70 for v in levels), len(levels), band]

    def cell(self, f):
        return f'{f[0]:.1f} dBFS ({f[1]}/{f[2]} harmonics <= -70), 80-250 Hz {f[3]:+.2f} dB'

    def rank(self, f):
        return -f[0]

    def met(self, f):
        return f[0] <= -70 and abs(f[3]) <= 0.5


class SpeedRow(Row):
    def __init__(self, label, target, speeds):
        super().__init__(label, target)
        self.speeds = speeds

    def figures(self, results, chain):
        x = self.speeds.get(chain)
        return None if x is None else [x]

    def cell(self, f):
        return f'{f[0]:.0f} x'

    def rank(self, f):
        return f[0]

    def met(self, f):
        return f[0] >= 300


def rows(speeds):
    return [
        SnrGainRow('hiss, white -40/-30 dBFS (hiss)', 'SNR gain >= +11 dB at both levels',
                   ['white-40', 'white-30'], 11),
        SnrGainRow('hiss, pink -40/-30 dBFS (hiss)', 'SNR gain >= +8 dB at both levels',
                   ['pink-40', 'pink-30'], 8),
        CleanRow('clean file through (hiss)', 'SNR >= 30 dB, 1 kHz band within 0.5 dB', 'hiss', 30, 0.5),
        ClicksRow('clicks 1-8 / 9-40 samples (clicks)', '>= 98 % / >= 80 % fixed, SNR gain >= +6 dB'),
        CleanRow('clean file through (clicks)', 'SNR >= 40 dB', 'clicks', 40),
        HumRow('hum to 1 kHz, drifting (hum-50/60)', 'every harmonic <= -70 dBFS, 80-250 Hz within 0.5 dB'),
        SnrGainRow('everything together (restore-50/60)', 'SNR gain >= +12 dB', ['all-50', 'all-60'], 12),
        SpeedRow('speed, restore preset, one core', '>= 300 x real time', speeds),
        SnrGainRow('crackle (clicks)', '(none)', ['crackle']),
        SnrGainRow('rumble (hum-50)', '(none)', ['rumble']),
    ]


def table(results, speeds, peer_chains):
    """Returns (markdown, rows as dicts)."""
    lines = ['| job (preset) | target | best peer | Quellix classic | Quellix adaptive |',
             '|---|---|---|---|---|']
    out = []
    for row in rows(speeds):
        entry = {'job': row.label, 'target': row.target}
        figures = {c: row.figures(results, c) for c in [CLASSIC, ADAPTIVE, *peer_chains]}
        figures = {c: f for c, f in figures.items() if f is not None}
        peers = [c for c in peer_chains if c in figures]
        best = max(peers, key=lambda c: row.rank(figures[c])) if row.peer_rank and peers else None
        entry['figures'] = figures
        entry['best_peer'] = best
        cells = [f'{best}: {row.cell(figures[best])}' if best else '-']
        for c in (CLASSIC, ADAPTIVE):
            if c not in figures:
                cells.append(NA)
                continue
            met = row.met(figures[c])
            entry[f'{c} met'] = met
            cells.append(row.cell(figures[c]) + ('' if met is None else (' ✓' if met else ' ✗')))
        lines.append(f'| {row.label} | {row.target} | ' + ' | '.join(cells) + ' |')
        out.append(entry)
    return '\n'.join(lines), out


def check(results):
    """Where adaptive must beat classic: SNR gain on every hiss level, the
    share of clicks fixed in both classes, the worst hum harmonic left.
    Returns the list of failures (empty: passed)."""
    failures = []
    hiss_white, hiss_pink, _, clicks, _, hum = rows({})[:6]
    for row in (hiss_white, hiss_pink, clicks, hum):
        c, a = row.figures(results, CLASSIC), row.figures(results, ADAPTIVE)
        if c is None or a is None:
            failures.append(f'{row.label}: no figures for {"classic" if c is None else "adaptive"}')
            continue
        if row is hum:
            if not a[0] < c[0]:
                failures.append(f'hum: adaptive leaves {a[0]:.1f} dBFS, classic {c[0]:.1f} dBFS')
        elif row is clicks:
            for cls, cv, av in zip(('1-8', '9-40'), c[:2], a[:2]):
                if not av > cv:
                    failures.append(f'clicks {cls}: adaptive fixes {av:.1f} %, classic {cv:.1f} %')
        else:
            for job, cv, av in zip(row.jobs, c, a):
                if cv is not None and not (av is not None and av > cv):
                    failures.append(f'{job}: SNR gain adaptive {signed(av)} dB, classic {cv:+.2f} dB')
    return failures
