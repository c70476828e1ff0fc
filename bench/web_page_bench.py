#!/usr/bin/python3
"""The page of a fleet view in headless Chromium, timed: until every row is known and the first screen
painted, a filter keystroke until the table is painted again, and a unit's change until it is on screen.

scripts/bench.sh runs it on its lab's scanner host, where the fleet view serves the page on the loopback;
it prints one JSON line. Each time ends once the frame that shows the change has been painted: the first
animation frame after the page's own repaint, and a task after that frame (the page paints in animation
frames of its own, so the frame after them has been drawn).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# Installed before the page's own script: watches each frame until the counts line names every unit and
# rows are in the table, then notes the time once that frame is drawn (ms since navigation start).
LOAD_WATCH = """
window.__benchLoadedMs = null;
(function watch() {
  requestAnimationFrame(() => {
    const counts = document.getElementById("counts");
    const body = document.querySelector("#units tbody");
    if (counts && body && counts.textContent.startsWith("%d units,") && body.querySelector("tr.unit")) {
      setTimeout(() => { window.__benchLoadedMs = performance.now(); }, 0);
    } else {
      watch();
    }
  });
})();
"""

# One keystroke in the filter field: the field's value set and its input event sent, as typing does;
# done once the table shows what it filters to and that frame is drawn.
KEYSTROKE = """
const [value, done] = [arguments[0], arguments[arguments.length - 1]];
const filter = document.getElementById("filter");
const counts = document.getElementById("counts");
const start = performance.now();
filter.value = value;
filter.dispatchEvent(new Event("input", {bubbles: true}));
const filtered = value.trim() !== "";
(function watch() {
  requestAnimationFrame(() => {
    if (counts.textContent.includes(" shown of ") === filtered) {
      setTimeout(() => done(performance.now() - start), 0);
    } else {
      watch();
    }
  });
})();
"""

# Watches for unit ADDRESS shown silent; notes (wall clock, ms) when the page's event stream brought the
# tick that carries it, and when the frame that shows it was drawn.
CHANGE_WATCH = """
const address = arguments[0];
window.__benchTickMs = null;
window.__benchShownMs = null;
const stream = new EventSource(new URL("api/events", document.baseURI));
stream.addEventListener("units", (event) => {
  if (window.__benchTickMs === null && event.data.includes('"' + address + '"') && event.data.includes('"silent":true')) {
    window.__benchTickMs = Date.now();
  }
});
(function watch() {
  requestAnimationFrame(() => {
    if (document.querySelector('#units tr.unit[data-address="' + address + '"] .state-silent')) {
      setTimeout(() => { window.__benchShownMs = Date.now(); stream.close(); }, 0);
    } else {
      watch();
    }
  });
})();
"""


def wait_for(driver, expression, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = driver.execute_script("return " + expression)
        if value is not None:
            return value
        time.sleep(0.02)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--url", required=True, help="the page, e.g. http://127.0.0.1:8080/")
    parser.add_argument("--units", type=int, required=True, help="units the page must list")
    parser.add_argument("--filter", required=True, help="typed into the filter one character at a time")
    parser.add_argument("--change-address", required=True, help="the unit whose state --change makes silent")
    parser.add_argument("--change", nargs=argparse.REMAINDER, required=True,
                        help="the command that republishes it; prints handed_over_ms in a JSON line")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kelo-webbench-")
    chrome = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,900", "--user-data-dir=" + os.path.join(work, "chromium")]:
        chrome.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=chrome)
    result = {}
    try:
        driver.set_script_timeout(30)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": LOAD_WATCH % options.units})
        driver.get(options.url)
        result["load_ms"] = wait_for(driver, "window.__benchLoadedMs", 60)

        # Typed, then taken back one character at a time: the last keystroke shows every row again.
        typed = [options.filter[:n] for n in range(1, len(options.filter) + 1)]
        keystrokes = typed + typed[-2::-1] + [""]
        times = [driver.execute_async_script(KEYSTROKE, value) for value in keystrokes]
        result["filter_keystrokes"] = len(times)
        result["filter_p50_ms"] = statistics.median(times)
        result["filter_max_ms"] = max(times)

        # The unit's row in sight: the filter narrowed to its address.
        driver.execute_async_script(KEYSTROKE, options.change_address)
        driver.execute_script(CHANGE_WATCH, options.change_address)
        published = subprocess.run(options.change, check=True, capture_output=True, text=True).stdout
        handed_over = json.loads(published.splitlines()[-1])["handed_over_ms"]
        shown = wait_for(driver, "window.__benchShownMs", 30)
        tick = driver.execute_script("return window.__benchTickMs")
        result["change_ms"] = None if shown is None else shown - handed_over
        result["change_after_tick_ms"] = None if shown is None or tick is None else shown - tick
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    # A figure not measured is left out, so that nothing stands in for it.
    figures = {name: round(value, 1) if isinstance(value, float) else value
               for name, value in result.items() if value is not None}
    print(json.dumps(figures, separators=(",", ":")))
    return 0 if len(figures) == len(result) else 1


if __name__ == "__main__":
    sys.exit(main())
