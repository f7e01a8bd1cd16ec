#!/usr/bin/python3
"""Scores Quellix's classic and adaptive methods, SoX and ffmpeg on a corpus
with known clean originals, in one run: prints the summary table (Markdown)
and writes every figure as JSON. See the README's "Evaluation" section.

Uses Debian's python3 (its python3-numpy), espeak-ng, sox and ffmpeg."""
import argparse
import concurrent.futures
import json
import os
import shutil
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import chains  # noqa: E402
import corpus  # noqa: E402
import degrade  # noqa: E402
import report  # noqa: E402
import scores  # noqa: E402
import wavfile  # noqa: E402

SKIP = 77  # exit status of --check when there is no adaptive method to check
FORMATS = [(44100, 2), (48000, 1), (48000, 2), (44100, 1)]
SHORT_JOBS = ['clean', 'white-40', 'white-30', 'pink-40', 'pink-30', 'clicks', 'hum-50', 'hum-60',
              'all-50']
SPEED_SECONDS = {'full': 30.0, 'short': 8.0}


def parse(argv):
    root = Path(__file__).resolve().parents[2]
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('--quellix-render', default=str(root / 'build/cli/quellix-render'),
                   help='the quellix-render to score (default: build/cli/quellix-render)')
    p.add_argument('-o', '--output-dir', default=str(root / 'build/quality'),
                   help='folder for the corpus, the JSON and the table (default: build/quality)')
    p.add_argument('--seeds', default='1,2,3', help='tuning seeds, comma-separated (default 1,2,3)')
    p.add_argument('--held-out', default='101,102,103',
                   help='seeds of the held-out set the table reports (default 101,102,103)')
    p.add_argument('--seconds', type=float, default=5.0, help='material per file after the silence')
    p.add_argument('--short', action='store_true',
                   help='a few cases: one held-out seed, two files, nine degradations')
    p.add_argument('--check', action='store_true',
                   help='exit 1 unless the adaptive method beats the classic one on hiss, clicks '
                        f'and hum; {SKIP} when quellix-render has no adaptive method')
    p.add_argument('-j', '--jobs', type=int, default=4, help='processes at once (default 4)')
    p.add_argument('--keep-audio', action='store_true', help='keep the processed files')
    args = p.parse_args(argv)
    to_list = lambda s: [int(x) for x in s.split(',') if x.strip()]
    args.seeds, args.held_out = to_list(args.seeds), to_list(args.held_out)
    if args.short:
        args.seeds, args.held_out, args.seconds = [], args.held_out[:1], 4.0
    return args


class Case:
    """One degraded file, its clean original and the truth about it."""

    def __init__(self, seed, material, rate, channels, job, clean, folder):
        self.seed, self.material, self.rate, self.channels, self.job = seed, material, rate, channels, job
        self.id = f's{seed}-{material}-{rate // 1000}k-{"stereo" if channels == 2 else "mono"}-{job}'
        rng = np.random.default_rng([seed, rate, channels, degrade.JOBS.index(job), 17])
        damage, self.truth = degrade.apply(job, clean, rate, rng)
        self.clean, self.degraded = clean, wavfile.quantise(clean + damage)
        self.path = folder / f'{self.id}.wav'
        wavfile.write(self.path, self.degraded, rate)

    def describe(self):
        return {'id': self.id, 'seed': self.seed, 'material': self.material, 'rate': self.rate,
                'channels': self.channels, 'job': self.job, 'frames': len(self.clean),
                'clipped_samples': int(np.sum(np.abs(self.degraded) >= 32767 / 32768)), **self.truth}


def make_corpus(seeds, jobs, seconds, folder):
    """Four clean files per seed (two of music, two of speech, the formats
    rotating with the seed), each with every job's degradation."""
    folder.mkdir(parents=True, exist_ok=True)
    cases = []
    for seed in seeds:
        picks = [('music', FORMATS[seed % 4]), ('speech', FORMATS[(seed + 1) % 4]),
                 ('music', FORMATS[(seed + 2) % 4]), ('speech', FORMATS[(seed + 3) % 4])]
        for material, (rate, channels) in picks[:2 if len(jobs) < len(degrade.JOBS) else 4]:
            clean = corpus.clean(material, seed, rate, channels, seconds)
            cases += [Case(seed, material, rate, channels, job, clean, folder) for job in jobs]
    return cases


def runs(case, quellix):
    """(task, chain name, family, commands builder) for every chain a case goes through."""
    tasks = chains.CLEAN_TASKS if case.job == 'clean' else [chains.TASK_OF_JOB[case.job]]
    out = []
    for task in tasks:
        out.append((task, report.CLASSIC, 'classic', lambda s, d, task=task: quellix.classic(task, s, d)))
        if quellix.adaptive:
            out.append((task, report.ADAPTIVE, 'adaptive',
                        lambda s, d, task=task: quellix.adaptive_cmd(task, s, d)))
        if case.job != 'clean':
            for name, build in chains.peers(task, case.truth).items():
                out.append((task, name, 'peer', lambda s, d, build=build: build(s, d, None)))
    return out


def process(case, task, chain, family, build, folder, keep):
    dst = folder / f'{case.id}.{task}.{chain.replace(" ", "_")}.wav'
    result = {'case': case.id, 'seed': case.seed, 'material': case.material, 'job': case.job,
              'task': task, 'chain': chain, 'family': family}
    commands = build(str(case.path), str(dst))
    result['commands'] = [' '.join(c) for c in commands]
    try:
        seconds = chains.run(commands)
        out, rate = wavfile.read(dst)
        if out.shape[1] != case.channels or rate != case.rate:
            raise RuntimeError(f'output is {out.shape[1]} channels at {rate} Hz')
        result.update(scores.score(case.clean, case.degraded, out, rate, case.truth))
        result['x_realtime'] = round(len(case.clean) / rate / seconds, 1)
    except (RuntimeError, ValueError, OSError, EOFError) as e:
        result['error'] = str(e)
    finally:
        if not keep:
            for f in (dst, Path(str(dst) + '.prof')):
                f.unlink(missing_ok=True)
    return result


def measure_speed(quellix, folder, seconds, repeats):
    """x real time of each restore chain on one core: a music file with
    everything wrong with it, rendered `repeats` times, the median kept."""
    clean = corpus.clean('music', 999, 44100, 2, seconds)
    case = Case(999, 'music', 44100, 2, 'all-50', clean, folder)
    cpu = max(os.sched_getaffinity(0))
    builders = {report.CLASSIC: lambda s, d: quellix.classic('restore-50', s, d)}
    if quellix.adaptive:
        builders[report.ADAPTIVE] = lambda s, d: quellix.adaptive_cmd('restore-50', s, d)
    for name, build in chains.peers('restore-50', case.truth).items():
        builders[name] = lambda s, d, build=build: build(s, d, 1)
    speeds = {}
    for name, build in builders.items():
        dst = str(folder / f'speed.{name.replace(" ", "_")}.wav')
        try:
            times = [chains.run(build(str(case.path), dst), cpu) for _ in range(repeats)]
            speeds[name] = round(len(clean) / 44100 / float(np.median(times)), 1)
        except RuntimeError as e:
            print(f'quality: speed of {name}: {e}', file=sys.stderr)
        for f in (Path(dst), Path(dst + '.prof')):
            f.unlink(missing_ok=True)
    case.path.unlink()
    return speeds


def main(argv):
    args = parse(argv)
    for tool in ('espeak-ng', 'sox', 'ffmpeg', 'taskset'):
        if not shutil.which(tool):
            raise SystemExit(f'quality: {tool} is missing (scripts/install-deps quality)')
    quellix = chains.Quellix(args.quellix_render)
    if args.check and not quellix.adaptive:
        print(f'quality: {args.quellix_render} has no --method/--preset: the adaptive column is n/a '
              'and there is nothing to check', file=sys.stderr)
        return SKIP
    out = Path(args.output_dir)
    started = time.time()
    jobs = SHORT_JOBS if args.short else degrade.JOBS
    sets = {'tuning': args.seeds, 'held-out': args.held_out}
    cases = {name: make_corpus(seeds, jobs, args.seconds, out / 'corpus') for name, seeds in sets.items()}
    work = [(c, *r) for cs in cases.values() for c in cs for r in runs(c, quellix)]
    (out / 'processed').mkdir(parents=True, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda w: process(*w, out / 'processed', args.keep_audio), work))
    for r in results:
        if 'error' in r:
            print(f"quality: {r['case']} through {r['chain']}: {r['error']}", file=sys.stderr)
    speeds = measure_speed(quellix, out, SPEED_SECONDS['short' if args.short else 'full'],
                           1 if args.short else 3)
    peer_chains = sorted({r['chain'] for r in results if r['family'] == 'peer'})
    doc = {'quellix_render': args.quellix_render, 'adaptive': quellix.adaptive,
           'seeds': sets, 'short': args.short, 'seconds_per_file': args.seconds,
           'speed_x_realtime': speeds, 'tables': {},
           'cases': [c.describe() for cs in cases.values() for c in cs], 'results': results}
    text = []
    for name, seeds in sets.items():
        if not seeds:
            continue
        ids = {c.id for c in cases[name]}
        md, rows = report.table([r for r in results if r['case'] in ids], speeds, peer_chains)
        doc['tables'][name] = rows
        text.append(f'Seeds {",".join(map(str, seeds))} ({name}), {len(ids)} files:\n\n{md}\n')
    doc['run_seconds'] = round(time.time() - started, 1)
    (out / 'quality.json').write_text(json.dumps(doc, indent=1, default=lambda o: o.item()))
    (out / 'table.md').write_text('\n'.join(text))
    print('\n'.join(text))
    print(f'quality: {len(results)} renders of {sum(map(len, cases.values()))} files in '
          f"{doc['run_seconds']} s; figures in {out / 'quality.json'}")
    if args.check:
        held = {c.id for c in cases['held-out']}
        failures = report.check([r for r in results if r['case'] in held])
        for f in failures:
            print(f'quality: check failed: {f}', file=sys.stderr)
        return 1 if failures else 0
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
