#!/usr/bin/python3
"""The client beside a bare WebKitGTK window, on the same machine, in one run.

Each run starts, one after the other and each in a fresh hermetic session:
  the bare window (build/dev/bench/bare_webkit_window, one web view with WebKit's defaults) on
      the demo service's main page: its load time and its PSS 10 s after it; then, its window
      unmapped, its CPU at rest over --rest-seconds and its PSS once hidden --rest-after-seconds;
  the bare window on a page that plays a 4-minute 44.1 kHz stereo MP3 (measures.long_track) in
      a loop, its window unmapped: its CPU over --music-seconds (the engine's own cost of the
      music);
  the client, signed in, with the same MP3 first in the demo playlist:
      load         exec -> arrival at the demo service of the main page's load report;
      first page   PSS 10 s after it, the window shown; then the window is hidden;
      PSS toasts   with four toasts open;
      music        the MP3 playing in the hidden window: CPU over --music-seconds, per program
                   (the main page's and the assets' web processes apart), with the states the
                   site received meanwhile, and PSS;
      at rest      paused, once the asset web process has ended and the window has been hidden
                   --rest-after-seconds: PSS (the client's own process apart), then CPU over
                   --rest-seconds;
      show         from the tray's "open" to the page's first frame after that rest;
      shown play   a second later, from the play request on the page to the first state that
                   says the track plays past its start (no asset process before the window
                   was shown);
      first toast  hidden again, from the live event to the toast window shown, with no asset
                   process;
      hidden play  once the asset process has ended again, the same from the hidden window;
  the client again for the invoke timing (see invoke_roundtrip.py).
Prints every run, then the medians of all runs with the median of the runs' client/bare ratios
and the goal; a run whose session fails to come up is reported and left out.
--player-idle-seconds (demo builds only) shortens how long the client keeps an idle player,
which shortens the waits for it to end; the figures at rest are still taken --rest-after-seconds
after the window was hidden.
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from invoke_roundtrip import DEFAULT_BATCHES, DEFAULT_SIZE, invoke_figures  # noqa: E402
from measures import (BARE_WINDOW, SETTLE_S, TOAST_SETTLE_S, TICKS, client_path,  # noqa: E402
                      first_play_ms, harness, hide_main_window, long_track, mib, open_toasts,
                      pause_music, pid_ticks, play_music, pss_parts, pss_total, save_session,
                      show_first_paint_ms, start_first_page, toast_delay_ms, tree_cpu, tree_pss,
                      wait_for_asset_process_end, web_processes)

MAIN_PAGE = f"https://{harness.SERVICE_HOST}/"
TRACK_LOOP_PAGE = f"https://{harness.SERVICE_HOST}/static/track-loop.html?track="
PLAYER_IDLE_S = 120.0
# When memory is measured after the first page's load.
FIRST_PAGE_S = 10.0
# How long a user takes to find the play button once the window shows.
AFTER_SHOW_S = 1.0


def unmap_bare_window(session: harness.Session) -> None:
    """Unmaps the bare window, as a hidden window is."""
    def shown() -> list[int]:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(session.client.pid)], env=session.env, capture_output=True,
                               text=True, timeout=30)
        return [int(line) for line in found.stdout.split()]
    wid = harness.wait_for("the bare window", shown, 30)[0]
    session.xdotool("windowunmap", "--sync", str(wid))


def bare_run(args: argparse.Namespace) -> dict[str, float]:
    with harness.Session() as session:
        load_ms = start_first_page(session, BARE_WINDOW, MAIN_PAGE)
        time.sleep(FIRST_PAGE_S)
        first = tree_pss(session.client.pid)
        unmap_bare_window(session)
        hidden_at = time.monotonic()
        time.sleep(SETTLE_S)
        rest = tree_cpu(session.client.pid, args.rest_seconds)
        time.sleep(max(0.0, args.rest_after_seconds - (time.monotonic() - hidden_at)))
        by_name = tree_pss(session.client.pid)
    track = long_track()
    with harness.Session(music_file=track) as session:
        session.start_client(TRACK_LOOP_PAGE + track.name, executable=BARE_WINDOW)
        unmap_bare_window(session)
        time.sleep(SETTLE_S)
        music = tree_cpu(session.client.pid, args.music_seconds)
    print(f"  bare   load {load_ms:.0f} ms, PSS 10 s after it {mib(pss_total(first))} "
          f"({pss_parts(first)})\n  bare   PSS hidden {mib(pss_total(by_name))} "
          f"({pss_parts(by_name)})\n  bare   CPU at rest {cpu_parts(rest)}\n"
          f"  bare   CPU with the track looping {cpu_parts(music)}", flush=True)
    return {"load": load_ms, "pss first": pss_total(first), "pss": pss_total(by_name),
            "own": by_name[BARE_WINDOW.name][0], "rest": sum(rest.values()),
            "music": sum(music.values())}


def client_music(session: harness.Session, music_page: str,
                 seconds: float) -> tuple[dict[str, float], int]:
    """CPU per program over `seconds` while the music plays, the two web processes apart, and
    how many states the site received meanwhile."""
    main_page, assets = web_processes(session.client.pid)
    count = "return window.qorDemoAudio.count;"
    reports = session.eval(count, page=music_page)
    before = {"main page": pid_ticks(main_page), "assets": pid_ticks(assets)}
    shares = tree_cpu(session.client.pid, seconds)
    for name, pid in (("main page", main_page), ("assets", assets)):
        shares[f"WebKitWebProcess ({name})"] = 100.0 * (pid_ticks(pid) - before[name]) / TICKS / \
            seconds
    shares.pop("WebKitWebProcess", None)
    if session.eval("return (window.qorDemoAudio.last || {}).isPlaying === true;",
                    page=music_page) is not True:
        raise RuntimeError("the music stopped while it was measured")
    return shares, session.eval(count, page=music_page) - reports


def client_run(args: argparse.Namespace) -> dict[str, float]:
    env = {"QOR_DEV_PLAYER_IDLE_S": f"{args.player_idle_seconds:g}"} \
        if args.player_idle_seconds != PLAYER_IDLE_S else None
    idle_wait = args.player_idle_seconds + 60
    with harness.Session(music_file=long_track()) as session:
        save_session(session)
        load_ms = start_first_page(session, client_path(), env=env)
        time.sleep(FIRST_PAGE_S)
        first = tree_pss(session.client.pid)
        hide_main_window(session)
        session.wait_for_live_client()
        hidden_at = time.monotonic()
        open_toasts(session, 4)
        time.sleep(TOAST_SETTLE_S)
        toasts = tree_pss(session.client.pid)
        session.wait_for_toasts(0)

        music_page = play_music(session)
        time.sleep(SETTLE_S)
        music, reports = client_music(session, music_page, args.music_seconds)
        playing = tree_pss(session.client.pid)
        pause_music(session, music_page)

        wait_for_asset_process_end(session, idle_wait)
        time.sleep(max(SETTLE_S, args.rest_after_seconds - (time.monotonic() - hidden_at)))
        rest_pss = tree_pss(session.client.pid)
        rest = tree_cpu(session.client.pid, args.rest_seconds)

        show_ms = show_first_paint_ms(session, music_page)
        time.sleep(AFTER_SHOW_S)
        shown_play_ms = first_play_ms(session, music_page)
        pause_music(session, music_page)
        hide_main_window(session)

        wait_for_asset_process_end(session, idle_wait)
        toast_ms = toast_delay_ms(session, 2000)
        session.wait_for_toasts(0)
        wait_for_asset_process_end(session, idle_wait)
        play_ms = first_play_ms(session, music_page)
    own = rest_pss[client_path().name][0]
    print(f"  client load {load_ms:.0f} ms, PSS 10 s after it {mib(pss_total(first))} "
          f"({pss_parts(first)})\n"
          f"  client PSS with four toasts {mib(pss_total(toasts))} ({pss_parts(toasts)})\n"
          f"  client PSS with music {mib(pss_total(playing))} ({pss_parts(playing)})\n"
          f"  client CPU with music {cpu_parts(music)}; {reports} states reached the site "
          f"({reports / args.music_seconds:.1f}/s)\n"
          f"  client PSS at rest {mib(pss_total(rest_pss))} ({pss_parts(rest_pss)})\n"
          f"  client CPU at rest {cpu_parts(rest)}\n"
          f"  client show -> first frame {show_ms:.0f} ms; first play from the shown window "
          f"{shown_play_ms:.0f} ms, from the hidden window {play_ms:.0f} ms; first toast "
          f"{toast_ms:.0f} ms (no asset process before the show, the toast and the hidden play)",
          flush=True)
    return {"load": load_ms, "pss first": pss_total(first), "pss toasts": pss_total(toasts),
            "pss music": pss_total(playing), "pss": pss_total(rest_pss), "own": own,
            "rest": sum(rest.values()), "music": sum(music.values()), "show": show_ms,
            "shown play": shown_play_ms, "toast": toast_ms, "play": play_ms}


def cpu_parts(shares: dict[str, float]) -> str:
    parts = ", ".join(f"{name} {share:.2f}" for name, share in
                      sorted(shares.items(), key=lambda item: -item[1]))
    return f"{sum(shares.values()):.2f} % ({parts})"


def measure_run(args: argparse.Namespace) -> tuple[dict[str, float], ...]:
    bare = bare_run(args)
    client = client_run(args)
    invoke = invoke_figures(args.batches, args.size)
    print(f"  invoke p50 {invoke['p50']:.3f} ms, p99 {invoke['p99']:.3f} ms", flush=True)
    return bare, client, invoke


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rest-seconds", type=float, default=60.0)
    parser.add_argument("--rest-after-seconds", type=float, default=180.0)
    parser.add_argument("--music-seconds", type=float, default=30.0)
    parser.add_argument("--player-idle-seconds", type=float, default=PLAYER_IDLE_S)
    parser.add_argument("--batches", type=int, default=DEFAULT_BATCHES)
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE)
    args = parser.parse_args()
    print(f"client: {client_path()}\nbare window: {BARE_WINDOW}\npages: {MAIN_PAGE}, "
          f"{TRACK_LOOP_PAGE}")

    bare, client, invoke = [], [], []
    for run in range(1, args.runs + 1):
        print(f"run {run}", flush=True)
        try:
            figures = measure_run(args)
        except Exception as error:  # noqa: BLE001 - a flaky desktop session costs one run only
            print(f"  run {run} failed: {type(error).__name__}: {error}", flush=True)
            continue
        for runs, run_figures in zip((bare, client, invoke), figures):
            runs.append(run_figures)
    if not bare:
        return 1

    def median(runs: list[dict[str, float]], key: str) -> float:
        return statistics.median(run[key] for run in runs)

    def ratio(key: str, bare_key: str | None = None) -> str:
        return f"{statistics.median(c[key] / b[bare_key or key] for b, c in zip(bare, client)):.2f}x"

    def pss_row(name: str, key: str, bare_key: str, goal: str) -> tuple[str, ...]:
        return (name, mib(median(bare, bare_key)), mib(median(client, key)), ratio(key, bare_key),
                goal)

    def ms_row(name: str, key: str, goal: str) -> tuple[str, ...]:
        return (name, "-", f"{median(client, key):.0f} ms", "", goal)

    own_extra = statistics.median(c["own"] - b["own"] for b, c in zip(bare, client))
    rows = [
        pss_row(f"PSS {FIRST_PAGE_S:g} s after the first page", "pss first", "pss first",
                "<= 1.00x"),
        pss_row(f"PSS at rest, hidden {args.rest_after_seconds:g} s", "pss", "pss", "<= 0.95x"),
        ("own process at rest (UI process)", mib(median(bare, "own")), mib(median(client, "own")),
         f"+{own_extra / 1024:.1f}", "<= +8 MiB"),
        pss_row("PSS with music playing", "pss music", "pss", "<= 1.10x"),
        pss_row("PSS with four toasts", "pss toasts", "pss", "<= 1.10x"),
        (f"CPU MP3 playing, hidden ({args.music_seconds:g} s)",
         f"{median(bare, 'music'):.2f} %", f"{median(client, 'music'):.2f} %", ratio("music"),
         "<= 1.5x"),
        (f"CPU at rest, hidden ({args.rest_seconds:g} s)", f"{median(bare, 'rest'):.2f} %",
         f"{median(client, 'rest'):.2f} %", ratio("rest"), "<= 1.1x"),
        ("exec -> main page load report", f"{median(bare, 'load'):.0f} ms",
         f"{median(client, 'load'):.0f} ms", ratio("load"), "<= 1.10x"),
        ms_row("show after rest -> first frame", "show", "as before"),
        ms_row("first play, shown, no asset process", "shown play", "<= 300 ms"),
        ms_row("first play, hidden, no asset process", "play", "<= 1000 ms"),
        ms_row("first toast, no asset process", "toast", "<= 1000 ms"),
        ("invoke round trip p50", "-", f"{median(invoke, 'p50'):.3f} ms", "", "<= 0.3 ms"),
        ("invoke round trip p99", "-", f"{median(invoke, 'p99'):.3f} ms", "", "<= 2 ms"),
    ]
    print(f"\nmedian of {len(bare)} run(s); ratio: median of each run's client/bare; the PSS "
          f"rows against the bare window on the main page, the music CPU against the bare "
          f"window looping the track; CPU in % of one core; invoke per call over "
          f"{args.batches} batch means of {args.size} calls from the main page; own process: the "
          f"median of each run's difference")
    print(f"{'':<40} {'bare':>10} {'client':>10} {'ratio':>7}  goal")
    for name, bare_figure, client_figure, ratio_figure, goal in rows:
        print(f"{name:<40} {bare_figure:>10} {client_figure:>10} {ratio_figure:>7}  {goal}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
