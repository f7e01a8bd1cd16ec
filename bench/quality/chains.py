"""The processors compared, as command lines: Quellix's classic settings and
adaptive presets through quellix-render, and the peers' chains in SoX and
ffmpeg. Each chain is for one task; a task is what a degradation asks for."""
import subprocess
import time

# Which task each degradation is scored for (clean files go through several).
TASK_OF_JOB = {'white-40': 'hiss', 'white-30': 'hiss', 'pink-40': 'hiss', 'pink-30': 'hiss',
               'clicks': 'clicks', 'crackle': 'clicks', 'hum-50': 'hum-50', 'hum-60': 'hum-60',
               'rumble': 'rumble', 'all-50': 'restore-50', 'all-60': 'restore-60'}
CLEAN_TASKS = ['hiss', 'clicks', 'restore-50']

_NR = ['--noise-reduction', '--threshold', '54', '--attenuation', '30']
_POP = ['--pop', '--sensitivity', '54']
CLASSIC_SETTINGS = {
    'hiss': _NR, 'clicks': _POP,
    'hum-50': ['--filters', '--hum50'], 'hum-60': ['--filters', '--hum60'],
    'rumble': ['--filters', '--rumble'],
    'restore-50': _NR + _POP + ['--filters', '--rumble', '--hum50'],
    'restore-60': _NR + _POP + ['--filters', '--rumble', '--hum60'],
}
# The rumble high-pass belongs to the hum module: its preset is the one scored on rumble.
ADAPTIVE_PRESET = {'hiss': 'hiss', 'clicks': 'clicks', 'hum-50': 'hum-50', 'hum-60': 'hum-60',
                   'rumble': 'hum-50', 'restore-50': 'restore-50', 'restore-60': 'restore-60'}

HUM_TOP_HZ = 1000.0
NOTCH_WIDTH_HZ = 3.0
DRIFT_HZ = 0.5  # the most the corpus's mains frequency drifts: wide notches cover it
RUMBLE_CUT_HZ = 40.0
NOISERED_AMOUNTS = ['0.1', '0.2', '0.3', '0.5']
NOISERED_IN_CHAIN = '0.2'
PROFILE_SECONDS = '1'  # the leading second: digital silence under the noise


class Quellix:
    def __init__(self, render):
        self.render = render
        try:
            text = subprocess.run([render, '--help'], capture_output=True, text=True).stdout
        except OSError as e:
            raise SystemExit(f'quality: cannot run {render}: {e}')
        self.adaptive = '--method' in text and '--preset' in text

    def classic(self, task, src, dst):
        return [[self.render, '-q', '-j', '1', '--overwrite', *CLASSIC_SETTINGS[task], '-o', dst, src]]

    def adaptive_cmd(self, task, src, dst):
        return [[self.render, '-q', '-j', '1', '--overwrite', '--preset', ADAPTIVE_PRESET[task],
                 '--method', 'adaptive', '-o', dst, src]]


def harmonics(mains, count=None):
    top = int(HUM_TOP_HZ // mains)
    return [mains * k for k in range(1, (count or top) + 1)]


def sox(src, dst, *effects):
    return ['sox', '-q', src, dst, *effects]


def notch_width(f, mains, wide):
    """A narrow notch, or one wide enough for the drift of harmonic f/mains."""
    return NOTCH_WIDTH_HZ + (2 * DRIFT_HZ * f / mains if wide else 0.0)


def sox_notches(mains, count=None, wide=False):
    return [e for f in harmonics(mains, count)
            for e in ('bandreject', f'{f:g}', f'{notch_width(f, mains, wide):g}h')]


def sox_noisered(src, dst, amount, effects=()):
    profile = dst + '.prof'
    return [['sox', '-q', src, '-n', *effects, 'trim', '0', PROFILE_SECONDS, 'noiseprof', profile],
            sox(src, dst, *effects, 'noisered', profile, amount)]


def ffmpeg(src, dst, filters, threads=None):
    cmd = ['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error', '-y']
    if threads:
        cmd += ['-threads', str(threads), '-filter_threads', str(threads)]
    return cmd + ['-i', src, '-af', ','.join(filters), '-c:a', 'pcm_s16le', dst]


def ff_notches(mains, count=None, wide=False):
    return [f'bandreject=f={f:g}:width_type=h:w={notch_width(f, mains, wide):g}'
            for f in harmonics(mains, count)]


FF_HIGHPASS = f'highpass=f={RUMBLE_CUT_HZ:g}'


def afftdn(truth):
    return f"afftdn=nf={max(-80.0, min(-20.0, truth['noise_db'])):g}"


def peers(task, truth):
    """{chain name: function (src, dst, threads) -> commands} for a task."""
    out = {}
    if task == 'hiss':
        for a in NOISERED_AMOUNTS:
            out[f'sox noisered {a}'] = lambda s, d, t, a=a: sox_noisered(s, d, a)
        out['ffmpeg afftdn'] = lambda s, d, t: [ffmpeg(s, d, ['afftdn'], t)]
        out['ffmpeg afftdn nf'] = lambda s, d, t: [ffmpeg(s, d, [afftdn(truth)], t)]
    elif task == 'clicks':
        out['ffmpeg adeclick'] = lambda s, d, t: [ffmpeg(s, d, ['adeclick'], t)]
    elif task.startswith('hum'):
        mains = float(task.split('-')[1])
        out['sox bandreject x3'] = lambda s, d, t: [sox(s, d, *sox_notches(mains, 3))]
        out['sox bandreject to 1 kHz'] = lambda s, d, t: [sox(s, d, *sox_notches(mains))]
        out['sox bandreject to 1 kHz, wide'] = lambda s, d, t: [sox(s, d, *sox_notches(mains, wide=True))]
        out['ffmpeg bandreject to 1 kHz'] = lambda s, d, t: [ffmpeg(s, d, ff_notches(mains), t)]
        out['ffmpeg bandreject to 1 kHz, wide'] = lambda s, d, t: [
            ffmpeg(s, d, ff_notches(mains, wide=True), t)]
    elif task == 'rumble':
        out['sox highpass'] = lambda s, d, t: [sox(s, d, 'highpass', f'{RUMBLE_CUT_HZ:g}')]
        out['ffmpeg highpass'] = lambda s, d, t: [ffmpeg(s, d, [FF_HIGHPASS], t)]
    elif task.startswith('restore'):
        mains = float(task.split('-')[1])
        filters = ['highpass', f'{RUMBLE_CUT_HZ:g}', *sox_notches(mains)]
        out['SoX chain'] = lambda s, d, t: sox_noisered(s, d, NOISERED_IN_CHAIN, filters)
        out['ffmpeg chain'] = lambda s, d, t: [ffmpeg(
            s, d, [FF_HIGHPASS, *ff_notches(mains), 'adeclick', afftdn(truth)], t)]
    return out


def run(commands, cpu=None):
    """Runs the commands in turn; returns the seconds the last one took (the
    processing itself: a noise profile taken before it is not counted)."""
    seconds = 0.0
    for cmd in commands:
        if cpu is not None:
            cmd = ['taskset', '-c', str(cpu), *cmd]
        start = time.perf_counter()
        done = subprocess.run(cmd, capture_output=True, text=True)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)}: exit {done.returncode}: {done.stderr.strip()[:400]}")
    return seconds
