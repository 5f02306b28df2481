#!/usr/bin/env python3
"""Runs the real program on a show of its own for a number of minutes and
says whether the show kept running. Started by scripts/soak; see there."""

import collections
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

KEEP_ALIVE_S = 0.5          # the default "artNetOutputMinFps" of 2
SEND_PERIOD_S = 1.0 / 44    # the default "artNetOutputMaxFps"
# A keep-alive leaves at the first send pass after the period has run out;
# a gap counts as silence once it exceeds the period by more than this.
GAP_SLACK_S = 0.1
MEMORY_GROWTH_LIMIT = 0.02
# Memory growth compares the medians of the samples of a stretch right after
# warm-up and of one at the end: a tenth of the time after warm-up, at least 5 s.
MEMORY_WINDOW_SHARE = 0.1
MEMORY_WINDOW_MIN_S = 5.0
# How often the system refreshes its load averages.
LOAD_REFRESH_S = 5.0
# A run held to some of the machine's cores (taskset) is judged by those
# cores: a silence is excused while they were busy this share of the time,
# whatever the load average of the whole machine says.
BUSY_EXCUSE = 0.95
NODE_ADDRESS = "127.0.0.2"
ARTNET_PORT = 6454
PRESET_PERIOD_S = 3.0
# How often the size of the main heap is read (a walk of the memory map).
HEAP_PERIOD_S = 10.0
# Warnings about hardware this machine lacks (a container), with what lacks.
MACHINE_WARNINGS = {
    "WARNING: USB: no USB bus here; ShowJockey units will not be found.": "/dev/bus/usb",
}


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def osc_message(address, value):
    def padded(data):
        data += b"\0"
        return data + b"\0" * (-len(data) % 4)
    return padded(address.encode()) + padded(b",i") + struct.pack(">i", value)


def preset_to_recall(recalls_sent, count, selected):
    """The number of the preset the next "/presets/select" recalls: the
    presets in turn from the one after the selected one (0 for none), so that
    every recall changes the preset, also past the last one."""
    if count <= 0:
        return 0
    return (selected + recalls_sent) % count + 1


def heap_kib(pid):
    """The resident size of the main heap ([heap] in the memory map), or None."""
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            inside = False
            for line in smaps:
                if not line[:1].isspace() and "-" in line.split(" ", 1)[0] and ":" not in line.split(" ", 1)[0]:
                    inside = line.rstrip().endswith("[heap]")
                elif inside and line.startswith("Rss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def descendants(pid):
    children = []
    for task in os.listdir("/proc"):
        if not task.isdigit():
            continue
        try:
            with open(f"/proc/{task}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                children.append(int(task))
        except (OSError, IndexError, ValueError):
            continue
    found = list(children)
    for child in children:
        found += descendants(child)
    return found


def find_program(root_pid, executable):
    for pid in [root_pid] + descendants(root_pid):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == executable:
                return pid
        except OSError:
            continue
    return None


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))
    return ordered[index]


MemoryTrend = collections.namedtuple(
    "MemoryTrend", "after_warm_up_kib end_kib growth window_s first_samples last_samples")


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def memory_trend(samples, warm_up, quit_at):
    """How resident memory went after warm-up: samples are (seconds since the
    start, KiB). The median of the samples of the first stretch after warm-up
    against the median of the last stretch before the quit was asked for, so
    that one allocation spike neither fails the run nor hides a leak, and the
    program's own ending does not count."""
    steady = [(t, kib) for t, kib in samples if warm_up <= t <= quit_at]
    if not steady:
        last = samples[-1][1]
        return MemoryTrend(last, last, 0.0, 0.0, 0, 1)
    window = max(MEMORY_WINDOW_MIN_S, MEMORY_WINDOW_SHARE * (quit_at - warm_up))
    first = [kib for t, kib in steady if t <= warm_up + window]
    last = [kib for t, kib in steady if t >= steady[-1][0] - window]
    warm_kib = median(first)
    end_kib = median(last)
    growth = (end_kib - warm_kib) / warm_kib if warm_kib else 0.0
    return MemoryTrend(warm_kib, end_kib, growth, window, len(first), len(last))


def silences(arrivals, window_start, window_end, limit):
    """The gaps longer than limit, as (start, length), the one from the
    window's start to the first arrival included."""
    gaps = [(window_start, arrivals[0] - window_start)]
    gaps += [(a, b - a) for a, b in zip(arrivals, arrivals[1:])]
    return [(start, length) for start, length in gaps if length > limit]


def load_around(loads, start, end):
    """The highest 1-minute load average sampled around the span; loads are
    (time, load). The system refreshes the average every five seconds, so a
    busy moment shows up to that much after it began."""
    around = [load for t, load in loads if start - LOAD_REFRESH_S <= t <= end + LOAD_REFRESH_S]
    if not around:
        before = [load for t, load in loads if t <= end]
        around = before[-1:] or [load for _, load in loads[:1]]
    return max(around) if around else float("nan")


def cores_busy(cores):
    """(busy, total) jiffies of the given cores since boot, from /proc/stat."""
    busy = total = 0
    with open("/proc/stat") as stat:
        for line in stat:
            name, *fields = line.split()
            if not name.startswith("cpu") or name == "cpu" or int(name[3:]) not in cores:
                continue
            values = [int(field) for field in fields[:8]]
            # user nice system idle iowait irq softirq steal
            total += sum(values)
            busy += sum(values) - values[3] - values[4]
    return busy, total


def busy_share_around(busy, start, end):
    """The share of the span its cores were busy, from samples (time, busy
    jiffies, total jiffies) taken on both sides of it; NaN without them."""
    before = [sample for sample in busy if sample[0] <= start]
    after = [sample for sample in busy if sample[0] >= end]
    if not before or not after:
        return float("nan")
    _, busy_from, total_from = before[-1]
    _, busy_to, total_to = after[0]
    return (busy_to - busy_from) / (total_to - total_from) if total_to > total_from else float("nan")


def silence_excused(loads, busy, start, end, machine_cores):
    """A silence is the machine's, not the program's, when the load average
    around it reached the machine's cores or the run's own cores were busy
    all the while."""
    return (load_around(loads, start, end) >= machine_cores
            or busy_share_around(busy, start, end) >= BUSY_EXCUSE)


class ArtNetReceiver(threading.Thread):
    """Notes the arrival time of every ArtDmx packet per universe."""

    def __init__(self, address):
        super().__init__(daemon=True)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        self.socket.bind((address, ARTNET_PORT))
        self.socket.settimeout(0.2)
        self.arrivals = {}
        self.lock = threading.Lock()
        self.running = True

    def run(self):
        while self.running:
            try:
                data, _ = self.socket.recvfrom(65536)
            except socket.timeout:
                continue
            now = time.monotonic()
            offset = 0
            # Plain ArtDmx, or several of them in one jumbo datagram.
            while offset + 18 <= len(data) and data[offset:offset + 8] == b"Art-Net\0":
                opcode = struct.unpack_from("<H", data, offset + 8)[0]
                if opcode != 0x5000:
                    break
                universe = struct.unpack_from("<H", data, offset + 14)[0]
                length = struct.unpack_from(">H", data, offset + 16)[0]
                with self.lock:
                    self.arrivals.setdefault(universe, []).append(now)
                offset += 18 + length

    def stop(self):
        self.running = False
        self.join()
        self.socket.close()


def main():
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.environ.get("KORVALITE_BUILD_DIR", os.path.join(root, "build"))
    program = os.path.realpath(os.path.join(build, "bin", "korvalite"))
    show_tool = os.path.join(build, "bench", "soak_show")
    duration = minutes * 60.0
    # Counted from the show's first output frame: the decoders fill their
    # frame buffers meanwhile, which takes longer on a loaded machine.
    warm_up = max(20.0, min(120.0, duration / 4))

    work = tempfile.mkdtemp(prefix="korvalite-soak-")
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(work, name.lower())
        os.makedirs(env[name])
    # In memory, as a session's runtime folder is: on a disk, shared frames
    # would get a folder of their own under /dev/shm that outlives the run.
    if os.access("/dev/shm", os.W_OK):
        runtime = tempfile.mkdtemp(prefix="korvalite-soak-runtime-", dir="/dev/shm")
    else:
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    env["KORVALITE_LOOPBACK_ONLY"] = "1"
    frame_file = os.path.join(work, "frames.txt")
    env["KORVALITE_FRAME_TIMES"] = frame_file

    clips = []
    for i, pattern in enumerate(("testsrc", "testsrc2", "smptebars")):
        clip = os.path.join(work, f"clip{i + 1}.mov")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"{pattern}=size=640x360:rate=30", "-t", "10", "-c:v", "mpeg4",
                        "-pix_fmt", "yuv420p", clip], check=True)
        clips.append(clip)

    osc_port = free_udp_port()
    project = os.path.join(work, "soak.kor")
    tool_env = dict(env, QT_QPA_PLATFORM="offscreen")
    built = subprocess.run([show_tool, project, str(osc_port), NODE_ADDRESS] + clips,
                           env=tool_env, capture_output=True, text=True)
    if built.returncode != 0:
        print(built.stdout + built.stderr)
        print("FAILED: the show could not be built")
        shutil.rmtree(runtime, ignore_errors=True)
        return 1
    universes = sorted(int(line.split()[1]) for line in built.stdout.splitlines()
                       if line.startswith("universe "))
    preset_lines = [line.split() for line in built.stdout.splitlines() if line.startswith("presets ")]
    preset_count, preset_selected = (int(preset_lines[0][1]), int(preset_lines[0][2])) if preset_lines else (0, 0)

    midi = os.path.exists("/dev/snd/seq")
    receiver = ArtNetReceiver(NODE_ADDRESS)
    receiver.start()

    command = [program, project]
    if not env.get("DISPLAY") and not env.get("WAYLAND_DISPLAY"):
        command = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -noreset"] + command
    log_path = os.path.join(work, "program.log")
    env["KORVALITE_QUIT_AFTER_MS"] = str(int(duration * 1000))
    started = time.monotonic()
    with open(log_path, "w") as log:
        runner = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
    osc = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    memory = []          # (seconds since start, KiB)
    heap = []            # (seconds since start, KiB of the main heap)
    next_heap = started
    loads = []           # (monotonic time, 1-minute load average)
    own_cores = os.sched_getaffinity(0)
    busy = []            # (monotonic time, busy jiffies, total jiffies) of own_cores
    pid = None
    shown_kib = None
    shown_at = None      # seconds since start of the first output frame
    next_preset = started + PRESET_PERIOD_S
    presets_sent = 0
    try:
        while runner.poll() is None:
            time.sleep(0.25)
            now = time.monotonic()
            if pid is None:
                pid = find_program(runner.pid, program)
            if pid is not None and now >= next_heap:
                heap_now = heap_kib(pid)
                if heap_now is not None:
                    heap.append((now - started, heap_now))
                next_heap += HEAP_PERIOD_S
            if pid is not None:
                kib = resident_kib(pid)
                if kib is not None:
                    memory.append((now - started, kib))
                    # The show is up once the output has drawn its first frame.
                    if shown_kib is None and os.path.exists(frame_file) and os.path.getsize(frame_file) > 0:
                        shown_kib = kib
                        shown_at = now - started
            loads.append((now, os.getloadavg()[0]))
            busy.append((now, *cores_busy(own_cores)))
            if now >= next_preset and preset_count > 0:
                number = preset_to_recall(presets_sent, preset_count, preset_selected)
                osc.sendto(osc_message("/presets/select", number), ("127.0.0.1", osc_port))
                presets_sent += 1
                next_preset += PRESET_PERIOD_S
            if now - started > duration + 120:
                print("FAILED: the program did not quit")
                os.killpg(runner.pid, signal.SIGTERM)
                runner.wait()
                break
    finally:
        osc.close()
        receiver.stop()
    exit_code = runner.returncode
    ended = time.monotonic() - started

    failures = []
    # Warm-up ends that long after the show came up, and never later than half
    # way, so that half of the run is always judged.
    warm_up_end = min((shown_at or 0.0) + warm_up, duration / 2)
    print(f"Soak of {minutes:g} min ({ended:.0f} s), warm-up {warm_up:.0f} s, "
          f"{os.cpu_count()} cores"
          + (f" (held to {len(own_cores)})" if len(own_cores) < (os.cpu_count() or 1) else "")
          + f", load average now {os.getloadavg()[0]:.2f}, "
          f"highest 1-minute load seen {max(load for _, load in loads) if loads else float('nan'):.2f}")
    print(f"Show: {len(clips)} clips on warped quads, a mask, one output, 64 fixtures on "
          f"{len(universes)} universes by unicast to {NODE_ADDRESS}, OSC /presets/select recalling "
          f"{preset_count} presets in turn every {PRESET_PERIOD_S:g} s ({presets_sent} recalls sent); "
          + ("MIDI ports exist but no MIDI control is learned" if midi else "no MIDI ports, no MIDI control"))

    # Memory.
    if memory:
        start_kib = shown_kib if shown_kib is not None else memory[0][1]
        trend = memory_trend(memory, warm_up_end, duration)
        print(f"Resident memory: show up {start_kib / 1024:.1f} MiB, after warm-up {trend.after_warm_up_kib / 1024:.1f} MiB, "
              f"end {trend.end_kib / 1024:.1f} MiB ({trend.growth * 100:+.2f} % after warm-up)")
        print(f"  medians of {trend.first_samples} samples over the first {trend.window_s:.0f} s after warm-up "
              f"and of {trend.last_samples} over the last {trend.window_s:.0f} s before the quit; "
              f"highest {max(kib for _, kib in memory) / 1024:.1f} MiB; warm-up ended at {warm_up_end:.0f} s")
        step = max(1, len(memory) // 12)
        print("  over time: " + ", ".join(f"{t / 60:.0f} min {kib / 1024:.1f}" for t, kib in memory[::step]))
        if trend.growth > MEMORY_GROWTH_LIMIT:
            failures.append(f"memory grew {trend.growth * 100:.2f} % after warm-up")
    else:
        failures.append("the program's memory could not be read")
    if heap:
        steady_heap = [(t, kib) for t, kib in heap if warm_up_end <= t <= duration] or heap
        print(f"Main heap: after warm-up {steady_heap[0][1] / 1024:.1f} MiB, end {steady_heap[-1][1] / 1024:.1f} MiB, "
              f"highest {max(kib for _, kib in heap) / 1024:.1f} MiB")
        step = max(1, len(heap) // 12)
        print("  over time: " + ", ".join(f"{t / 60:.0f} min {kib / 1024:.1f}" for t, kib in heap[::step]))
    if preset_count == 0:
        failures.append("the show has no preset to recall")

    # Output frames.
    frames = {}
    if os.path.exists(frame_file):
        with open(frame_file) as f:
            for line in f:
                parts = line.rsplit(" ", 1)
                if len(parts) == 2:
                    frames.setdefault(parts[0], []).append(int(parts[1]) / 1e6)
    if not frames:
        failures.append("no output frame was drawn")
    for view, times in sorted(frames.items()):
        first = times[0]
        steady = [t for t in times if t - first >= warm_up]
        intervals = [(b - a) * 1000 for a, b in zip(steady, steady[1:])]
        if not intervals:
            failures.append(f"{view}: no frames after warm-up")
            continue
        print(f"Output view {view}: {len(times)} frames; intervals after warm-up "
              f"median {percentile(intervals, 0.5):.1f} ms, 99th percentile {percentile(intervals, 0.99):.1f} ms, "
              f"longest {max(intervals):.1f} ms")

    # Art-Net.
    window_start = started + warm_up_end
    window_end = started + ended
    cores = os.cpu_count() or 1
    for universe in universes:
        arrivals = [t for t in receiver.arrivals.get(universe, []) if window_start <= t <= window_end]
        if len(arrivals) < 2:
            failures.append(f"universe {universe}: nothing received after warm-up")
            print(f"Art-Net universe {universe}: {len(arrivals)} frames after warm-up")
            continue
        span = window_end - window_start
        gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
        gaps.append(arrivals[0] - window_start)
        longest = max(gaps)
        print(f"Art-Net universe {universe}: {len(arrivals) / span:.1f} frames/s, longest gap {longest * 1000:.0f} ms")
        # Each silence is judged by the load around it, not by the run's worst.
        excused = []
        unexcused = []
        for start, length in silences(arrivals, window_start, window_end, KEEP_ALIVE_S + GAP_SLACK_S):
            load = load_around(loads, start, start + length)
            share = busy_share_around(busy, start, start + length)
            (excused if silence_excused(loads, busy, start, start + length, cores) else unexcused).append(
                (start, length, load, share))
        if excused:
            print(f"  (silent longer than its keep-alive {len(excused)} times, the longest "
                  f"{max(silence[1] for silence in excused) * 1000:.0f} ms, but the machine's load "
                  f"around each reached its {cores} cores or the run's own cores were busy)")
        if unexcused:
            start, length, load, share = max(unexcused, key=lambda silence: silence[1])
            failures.append(f"universe {universe} was silent {length * 1000:.0f} ms "
                            f"(keep-alive {KEEP_ALIVE_S * 1000:.0f} ms) at {start - started:.0f} s "
                            f"with a load of {load:.2f} around it and its {len(own_cores)} cores "
                            f"{share * 100:.0f} % busy")

    # The log.
    warnings = []
    absent = []
    with open(log_path, errors="replace") as log:
        for line in log:
            if not line.startswith(("WARNING: ", "CRITICAL: ", "FATAL: ")):
                continue
            line = line.rstrip("\n")
            if line in MACHINE_WARNINGS and not os.path.exists(MACHINE_WARNINGS[line]):
                absent.append(line)
            else:
                warnings.append(line)
    print(f"Log warnings: {len(warnings)}")
    for line in warnings:
        print("  " + line)
    for line in absent:
        print(f"  not counted, this machine has no {MACHINE_WARNINGS[line]}: {line}")
    if warnings:
        failures.append(f"the log wrote {len(warnings)} warnings")
    if exit_code != 0:
        failures.append(f"the program ended with exit code {exit_code}")

    shutil.rmtree(runtime, ignore_errors=True)
    if failures:
        print(f"Program log and frames kept in {work}")
        for failure in failures:
            print("FAILED: " + failure)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("The show kept running.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
