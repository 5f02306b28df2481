#!/usr/bin/env python3
"""How the soak (scripts/soak.py) judges a run: each Art-Net silence by the
machine's load around it, or by how busy the run's own cores were when it is
held to some of them, and memory by its trend after warm-up, so that one
busy moment or one allocation spike neither excuses nor hides a fault; and
that the presets it recalls change the show every time, past the last one."""

import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOAK = os.path.join(HERE, "..", "..", "scripts", "soak.py")


def load_soak():
    spec = importlib.util.spec_from_file_location("soak", SOAK)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


soak = load_soak()
CORES = 8
PERIOD_S = 0.25      # how often the soak samples memory and load


def ticks(start, end):
    count = int(round((end - start) / PERIOD_S))
    return [start + i * PERIOD_S for i in range(count + 1)]


def loads(busy_from=None, busy_to=None, run_s=60.0):
    """A quiet machine (load 1) that is busy (load 12) between the two times."""
    return [(t, 12.0 if busy_from is not None and busy_from <= t <= busy_to else 1.0)
            for t in ticks(0.0, run_s)]


def core_samples(busy_from=None, busy_to=None, run_s=60.0, cores=2):
    """Busy and total jiffies of the run's own cores (100 a second each):
    a tenth busy, all of it between the two times."""
    samples = []
    busy = total = 0
    for t in ticks(0.0, run_s):
        samples.append((t, busy, total))
        step = 100 * cores * PERIOD_S
        total += step
        busy += step if busy_from is not None and busy_from <= t < busy_to else step / 10
    return samples


def keep_alives(start, end, silent_from=None, silent_to=None):
    """Arrivals twice a second, none between silent_from and silent_to."""
    return [t for t in ticks(start, end)
            if int(round(t / PERIOD_S)) % 2 == 0
            and not (silent_from is not None and silent_from < t < silent_to)]


def judged(arrivals, run_loads, busy=None, window_start=15.0, window_end=60.0):
    """The silences the soak would fail the run on."""
    limit = soak.KEEP_ALIVE_S + soak.GAP_SLACK_S
    busy = core_samples() if busy is None else busy
    return [(start, length) for start, length in soak.silences(arrivals, window_start, window_end, limit)
            if not soak.silence_excused(run_loads, busy, start, start + length, CORES)]


class ArtNetSilences(unittest.TestCase):
    def test_each_silence_is_judged_by_the_load_around_it(self):
        rows = [
            # name, silence (from, to), machine busy (from, to), fails
            ("no silence", None, None, False),
            ("silence while the machine is busy", (30.0, 32.0), (28.0, 34.0), False),
            ("silence while quiet, busy a while before the warm-up ended", (40.0, 42.0), (5.0, 14.0), True),
            ("silence while quiet, busy half a minute later", (20.0, 22.0), (50.0, 55.0), True),
            ("silence while quiet, the machine never busy", (40.0, 42.0), None, True),
            ("busy load read just after the silence", (40.0, 42.0), (44.0, 46.0), False),
        ]
        for name, silence, busy, fails in rows:
            with self.subTest(name):
                arrivals = keep_alives(15.0, 60.0, *(silence or (None, None)))
                run_loads = loads(*(busy or (None, None)))
                failing = judged(arrivals, run_loads)
                self.assertEqual(bool(failing), fails, failing)
                if fails:
                    start, length = failing[0]
                    self.assertAlmostEqual(start, silence[0], delta=0.5)
                    self.assertGreater(length, soak.KEEP_ALIVE_S + soak.GAP_SLACK_S)

    def test_a_run_held_to_some_cores_is_judged_by_them(self):
        rows = [
            # name, silence (from, to), own cores busy (from, to), fails
            ("own cores busy through the silence", (30.0, 32.0), (29.0, 33.0), False),
            ("own cores quiet", (30.0, 32.0), None, True),
            ("own cores busy only before it", (30.0, 32.0), (20.0, 29.0), True),
            ("own cores busy half the silence", (30.0, 32.0), (31.0, 33.0), True),
        ]
        for name, silence, busy, fails in rows:
            with self.subTest(name):
                arrivals = keep_alives(15.0, 60.0, *silence)
                # The machine as a whole stays quiet: the load average alone
                # would excuse nothing.
                failing = judged(arrivals, loads(), core_samples(*(busy or (None, None))))
                self.assertEqual(bool(failing), fails, failing)

    def test_a_silence_from_the_end_of_warm_up_counts(self):
        arrivals = keep_alives(18.0, 60.0)
        self.assertEqual(len(judged(arrivals, loads())), 1)


class MemoryTrend(unittest.TestCase):
    WARM_UP = 15.0
    QUIT_AT = 60.0

    def samples(self, start_kib, end_kib, spikes=(), after_quit_kib=None):
        """Memory growing evenly from start to end after warm-up, with single
        samples of the given (time, KiB) in between, and samples after the
        quit while the program ends."""
        rows = []
        for t in ticks(0.0, self.QUIT_AT):
            fraction = max(0.0, (t - self.WARM_UP) / (self.QUIT_AT - self.WARM_UP))
            kib = start_kib + (end_kib - start_kib) * fraction
            for at, spike in spikes:
                if abs(t - at) < PERIOD_S / 2:
                    kib = spike
            rows.append((t, int(kib)))
        if after_quit_kib is not None:
            rows += [(t, after_quit_kib) for t in ticks(self.QUIT_AT + PERIOD_S, self.QUIT_AT + 3.0)]
        return rows

    def test_growth_is_the_trend_not_one_sample(self):
        rows = [
            # name, samples, fails
            ("steady", dict(start_kib=100000, end_kib=100000), False),
            ("a leak", dict(start_kib=100000, end_kib=104000), True),
            ("a leak behind a spike right after warm-up",
             dict(start_kib=100000, end_kib=104000, spikes=[(self.WARM_UP, 112000)]), True),
            ("steady with a spike at the last sample",
             dict(start_kib=100000, end_kib=100000, spikes=[(self.QUIT_AT, 112000)]), False),
            ("steady with a dip right after warm-up",
             dict(start_kib=100000, end_kib=100000, spikes=[(self.WARM_UP, 90000)]), False),
            ("a leak while the program ends and frees",
             dict(start_kib=100000, end_kib=104000, after_quit_kib=60000), True),
        ]
        for name, shape, fails in rows:
            with self.subTest(name):
                trend = soak.memory_trend(self.samples(**shape), self.WARM_UP, self.QUIT_AT)
                self.assertEqual(trend.growth > soak.MEMORY_GROWTH_LIMIT, fails, trend)


class PresetRecalls(unittest.TestCase):
    def test_every_recall_changes_the_preset_past_the_last_one(self):
        rows = [
            # name, presets, selected when the show starts (0 for none)
            ("the last selected", 3, 3),
            ("the first selected", 3, 1),
            ("none selected", 3, 0),
            ("two presets", 2, 2),
        ]
        for name, count, selected in rows:
            with self.subTest(name):
                recalled = [soak.preset_to_recall(sent, count, selected) for sent in range(3 * count)]
                shown = [selected] + recalled
                for before, after in zip(shown, shown[1:]):
                    self.assertNotEqual(before, after, recalled)
                    self.assertTrue(1 <= after <= count, recalled)
                # Each preset as often as the others: the recalls go round.
                self.assertEqual(sorted(recalled), sorted(list(range(1, count + 1)) * 3), recalled)


class Heap(unittest.TestCase):
    def test_the_heap_of_a_running_process_is_read(self):
        # This interpreter's own heap, which holds at least the test's objects.
        kib = soak.heap_kib(os.getpid())
        self.assertIsNotNone(kib)
        self.assertGreater(kib, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])
