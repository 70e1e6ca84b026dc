#!/usr/bin/env python3
"""Runs the HTML page's cases in headless Chromium and checks the page's files.

The page (assets/design) and the harness (this folder) are served on
127.0.0.1 from a port the system picks; Chromium loads the harness, which
runs every case and writes the results into its document; the dumped
document is read back here. Also checks the shipped files statically: the
policy tag, no inline script or style, no way from data to markup.

  tools/page-tests/run_page_tests.py [--shots DIR]

--shots DIR also takes screenshots of the page with realistic states at the
launcher's window sizes, for a person to look at.
"""
import argparse
import html
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DESIGN = os.path.join(ROOT, "assets", "design")
CHROMIUM_SECONDS = 90

# The launcher's HTML window keeps 5585 : 3306; 1060 DIP is its default width
# and 720 DIP its smallest; 1392 x 928 is a window of the native face's 3 : 2.
WINDOW_SIZES = [(1060, 627), (720, 426), (1392, 824), (1392, 928)]
# View name and the virtual time it runs before the shot: the nickname
# effect's glass is caught while it shows.
SHOT_VIEWS = [("main", 3000), ("busy", 3000), ("dialog", 3000), ("privacy", 3000),
              ("settings", 3000), ("hostile", 3000), ("effect", 900)]


class Handler(http.server.SimpleHTTPRequestHandler):
    """Serves /design/ from assets/design and /tests/ from this folder only."""

    def translate_path(self, path):
        path = path.split("?", 1)[0].split("#", 1)[0]
        for prefix, folder in (("/design/", DESIGN), ("/tests/", HERE)):
            if path.startswith(prefix):
                relative = os.path.normpath(path[len(prefix):]).lstrip("/")
                if relative.startswith(".."):
                    break
                return os.path.join(folder, relative)
        return os.path.join(HERE, "does-not-exist")

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass

    def log_request(self, code="-", size="-"):
        # Every file the page or the harness asks for must exist; the browser's
        # own favicon request is the one exception.
        if str(code).isdigit() and int(code) >= 400 and not self.path.startswith("/favicon.ico"):
            self.server.missing.append(self.path)


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run_chromium(chromium, args, profile):
    """Runs one Chromium command in its own process group, bounded in time;
    on a time-out only that group (the browser and its helpers) is ended."""
    command = [chromium, "--headless=new", "--no-sandbox", "--disable-gpu",
               "--no-first-run", "--no-default-browser-check", "--disable-extensions",
               "--disable-background-networking", "--disable-component-update",
               "--user-data-dir=" + profile, "--force-device-scale-factor=1", *args]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        out, err = process.communicate(timeout=CHROMIUM_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise RuntimeError("chromium did not finish within %d s" % CHROMIUM_SECONDS)
    return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def static_checks():
    """The rules a browser run cannot prove for every path of the code."""
    failures = []
    index = open(os.path.join(DESIGN, "index.html"), encoding="utf-8").read()
    policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)"', index)
    if not policy:
        failures.append("index.html has no Content-Security-Policy meta tag")
    else:
        directives = {d.split()[0]: d.split()[1:] for d in policy.group(1).split(";") if d.strip()}
        expected = {"default-src": ["'none'"], "script-src": ["'self'"], "style-src": ["'self'"]}
        for name, value in expected.items():
            if directives.get(name) != value:
                failures.append("policy %s is %r, not %r" % (name, directives.get(name), value))
        for name, value in directives.items():
            if any(v.startswith(("'unsafe", "http", "*")) or v == "data:" and name != "img-src" for v in value):
                failures.append("policy %s allows %r" % (name, value))
    if re.search(r"<script(?![^>]*\bsrc=)[^>]*>", index):
        failures.append("index.html has an inline script")
    if re.search(r"<style\b|\sstyle=", index):
        failures.append("index.html has inline style")
    if re.search(r"\son[a-z]+=", index):
        failures.append("index.html has an event attribute")
    if re.search(r"(src|href)=\"(https?:)?//", index):
        failures.append("index.html loads a remote resource")
    forbidden = [r"\.innerHTML\b", r"\.outerHTML\b", r"insertAdjacentHTML", r"document\.write",
                 r"\beval\s*\(", r"new\s+Function\b", r"setTimeout\s*\(\s*['\"]", r"setInterval\s*\(\s*['\"]",
                 r"\bfetch\s*\(", r"XMLHttpRequest", r"WebSocket", r"\.setAttribute\(\s*['\"](on|style|href|src)",
                 r"createContextualFragment", r"DOMParser", r"https?://(?!www\.w3\.org/2000/svg)"]
    for name in sorted(os.listdir(DESIGN)):
        if name.endswith(".js"):
            text = open(os.path.join(DESIGN, name), encoding="utf-8").read()
            for pattern in forbidden:
                if re.search(pattern, text):
                    failures.append("%s uses %s" % (name, pattern))
        if name.endswith(".css"):
            text = open(os.path.join(DESIGN, name), encoding="utf-8").read()
            if re.search(r"url\(\s*['\"]?(https?:)?//|@import", text):
                failures.append("%s loads a remote resource" % name)
    return failures


def browser_cases(chromium, base, profile, size=(1060, 627), extra=(), query=""):
    code, out, err = run_chromium(chromium, [
        "--window-size=%d,%d" % size, "--virtual-time-budget=30000", "--dump-dom", *extra,
        base + "/tests/harness.html" + query], profile)
    found = re.search(r'<pre id="results">(.*?)</pre>', out, re.S)
    if not found:
        tail = "\n".join(err.strip().splitlines()[-15:])
        return [{"name": "harness finished", "ok": False,
                 "detail": "no results in the dumped page (exit %s)\n%s" % (code, tail)}]
    report = json.loads(html.unescape(found.group(1)))
    # The window's own frame takes part of its height, so the page's viewport
    # is named as the page saw it.
    viewport = "[%dx%d] " % tuple(report["viewport"])
    return [dict(case, name=viewport + case["name"]) for case in report["cases"]]


def page_alone(chromium, base, profile):
    """The shipped page as the launcher loads it, under its own policy tag:
    with no channel it draws nothing, but its markup, styles, pictures and
    scripts load, and the console must stay free of policy violations and errors."""
    code, out, err = run_chromium(chromium, [
        "--window-size=1060,627", "--enable-logging=stderr", "--v=0",
        "--virtual-time-budget=3000", "--dump-dom", base + "/design/index.html"], profile)
    complaints = [line for line in err.splitlines()
                  if ":CONSOLE" in line and re.search(r"Content Security Policy|Uncaught|Refused", line)]
    if code != 0 or 'id="app"' not in out:
        complaints.append("chromium exit %s, page not dumped" % code)
    return {"name": "the shipped page loads under its own policy with a clean console",
            "ok": not complaints, "detail": "\n".join(complaints)}


def take_shots(chromium, base, profile, folder):
    os.makedirs(folder, exist_ok=True)
    for width, height in WINDOW_SIZES:
        for view, budget in SHOT_VIEWS:
            target = os.path.join(folder, "page-%s-%dx%d.png" % (view, width, height))
            code, _, err = run_chromium(chromium, [
                "--window-size=%d,%d" % (width, height), "--hide-scrollbars",
                "--virtual-time-budget=%d" % budget, "--screenshot=" + target,
                base + "/tests/preview.html?view=" + view], profile)
            if code != 0 or not os.path.exists(target):
                print("no shot %s (exit %s): %s" % (target, code, err.strip().splitlines()[-1:]))
            else:
                print("shot", target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shots", help="folder for screenshots of the page")
    options = parser.parse_args()

    failures = ["static: " + f for f in static_checks()]
    chromium = find_chromium()
    if not chromium:
        print("page tests: chromium is not installed (tools/packages.sh installs it)", file=sys.stderr)
        return 1

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.missing = []
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    work = tempfile.mkdtemp(prefix="lc-page-tests.")
    try:
        profile = os.path.join(work, "profile")
        # The default window and the smallest one the launcher allows.
        cases = browser_cases(chromium, base, profile, WINDOW_SIZES[0])
        cases += browser_cases(chromium, base, profile, WINDOW_SIZES[1])
        cases += browser_cases(chromium, base, profile, WINDOW_SIZES[0],
                               ["--force-prefers-reduced-motion"], "?motion=reduced")
        cases.append(page_alone(chromium, base, profile))
        cases.append({"name": "every file asked for is served", "ok": not server.missing,
                      "detail": "missing: " + ", ".join(server.missing)})
        if options.shots:
            take_shots(chromium, base, profile, options.shots)
    finally:
        server.shutdown()
        server.server_close()
        shutil.rmtree(work, ignore_errors=True)

    for case in cases:
        print("%s  %s" % ("ok  " if case["ok"] else "FAIL", case["name"]))
        if not case["ok"]:
            print("      " + case.get("detail", "").replace("\n", "\n      "))
            failures.append(case["name"])
    for failure in failures:
        if failure.startswith("static: "):
            print("FAIL  " + failure)
    print("page tests: %d cases, %d failures" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
