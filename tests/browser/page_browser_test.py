#!/usr/bin/python3
"""The web page in a real browser: headless Chromium, driven through Selenium, shows what the program hears.

Usage: page_browser_test.py KELOSCANNER

Everything runs in two network namespaces made here and deleted on exit: a scanner host with one adapter
lab0 (198.18.0.1/24) whose veth peer unit0 (198.18.0.2/24) sits on a unit host that sends the
announcements. The program serves its page on the scanner host's loopback and wants a token; the browser
and its driver run on the scanner host too. Nothing listens or sends in the machine's own namespace.

Not root: the test skips (exit 77), or fails when KELO_REQUIRE_NETNS is set.
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

kSkipped = 77
kPrefix = "kelobrowser"
kPort = 8642
kToken = "plant-7f3a9c"
kScannerAddress = "198.18.0.1"
kUnitHostAddress = "198.18.0.2"
kXssText = "Woohoo <img src=x onerror=alert(1)></script>:xss:"

# The sender on the unit host: one announcement per line read ("TEXT|UNIT-ADDRESS|SERIAL|ID"), each
# acknowledged once it has left, so that the test times what follows from the moment it was sent.
kSenderScript = r"""
import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(sys.argv[1]))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
for line in sys.stdin:
    text, unit, serial, uid = line.rstrip("\n").split("|")
    block = socket.inet_aton(unit) + bytes(5) + struct.pack(">H", int(serial)) + bytes(1) + bytes([int(uid)])
    s.sendto(text.encode() + block + bytes(7), ("225.0.0.88", int(sys.argv[2])))
    print("sent", flush=True)
"""


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def namespace_names(pid):
    return "%s-%d-host" % (kPrefix, pid), "%s-%d-units" % (kPrefix, pid)


def delete_namespace(name):
    # Whatever this run started there goes with it.
    pids = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    subprocess.run(["ip", "netns", "delete", name], stderr=subprocess.DEVNULL)


def delete_leftovers():
    """Deletes the namespaces of runs whose process is gone (a run killed before it could clean up)."""
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout.split("\n")
    for line in listed:
        name = line.split(" ")[0]
        parts = name.split("-")
        if len(parts) == 3 and parts[0] == kPrefix and parts[1].isdigit() and not os.path.exists(
                "/proc/" + parts[1]):
            delete_namespace(name)


def build_lab(host, units):
    run("ip", "netns", "add", host)
    run("ip", "netns", "add", units)
    run("ip", "-n", host, "link", "set", "lo", "up")
    run("ip", "-n", units, "link", "set", "lo", "up")
    run("ip", "-n", host, "link", "add", "lab0", "type", "veth", "peer", "name", "unit0", "netns", units)
    run("ip", "-n", host, "addr", "add", kScannerAddress + "/24", "dev", "lab0")
    run("ip", "-n", units, "addr", "add", kUnitHostAddress + "/24", "dev", "unit0")
    run("ip", "-n", host, "link", "set", "lab0", "up")
    run("ip", "-n", units, "link", "set", "unit0", "up")
    for _ in range(100):
        state = subprocess.run(["ip", "-n", host, "-br", "link", "show", "lab0"], capture_output=True,
                               text=True).stdout
        if " UP " in state:
            return
        time.sleep(0.05)
    raise RuntimeError("lab0 did not come up")


def main():
    if os.geteuid() != 0:
        print("needs root for its network namespaces")
        return 1 if os.environ.get("KELO_REQUIRE_NETNS") else kSkipped
    delete_leftovers()
    host, units = namespace_names(os.getpid())
    try:
        build_lab(host, units)
        inner = subprocess.run(["ip", "netns", "exec", host, sys.executable, os.path.abspath(__file__),
                                "--inside", units, sys.argv[1]], timeout=150)
        return inner.returncode
    finally:
        delete_namespace(host)
        delete_namespace(units)


# ---- On the scanner host ----


class UnitHost:
    """Sends announcements from the unit host through unit0, so that they arrive on lab0."""

    def __init__(self, namespace):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, sys.executable, "-c", kSenderScript, kUnitHostAddress,
             str(kPort)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def announce(self, text, unit_address, serial, unit_id):
        self.process.stdin.write("%s|%s|%d|%d\n" % (text, unit_address, serial, unit_id))
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != "sent":
            raise RuntimeError("the unit host's sender stopped")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=5)


class Program:
    """The program on the scanner host, serving its page on the loopback with a token, its state in a
    folder of its own."""

    def __init__(self, work, port):
        self.work = work
        self.url = "http://127.0.0.1:%d/" % port
        self.arguments = [PROGRAM, "--http", "127.0.0.1:%d" % port, "--json", "--silence", "2"]
        self.output = open(os.path.join(work, "scan-%d.jsonl" % port), "a")
        self.process = None
        self.start()

    def start(self):
        env = dict(os.environ, KELO_HTTP_TOKEN=kToken, HOME=self.work, XDG_CONFIG_HOME=self.work,
                   XDG_DATA_HOME=self.work)
        self.process = subprocess.Popen(self.arguments, stdout=self.output, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen(self.url, timeout=1).read()
            except urllib.error.HTTPError:
                break  # it answers
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
                continue
            break
        else:
            raise RuntimeError("the program did not start serving its page")
        # The program has its adapter once the scan has restarted (half a second after start).
        time.sleep(1)

    # A run ended by a signal prints its summary and exits with 0; anything else (a crash, or a sanitizer's
    # finding in the sanitizer build) fails the test.
    def stop(self):
        self.process.terminate()
        status = self.process.wait(timeout=10)
        if status != 0:
            self.output.flush()
            with open(self.output.name) as output:
                tail = output.read()[-2000:]
            raise RuntimeError("the program ended with status %d:\n%s" % (status, tail))

    def close(self):
        try:
            self.stop()
        finally:
            self.output.close()


# The page makes its rows anew as it repaints, so a row is read in one script, never element by element.
def unit_addresses(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#units tr.unit')].map((row) => row.dataset.address);")


def row_of(driver, address):
    """The row of `address` as {cells: [text...], link: {href, rel, target}, states: [...], text}, or None."""
    return driver.execute_script("""
        const row = [...document.querySelectorAll('#units tr.unit')].find((r) => r.dataset.address === arguments[0]);
        if (!row) return null;
        const link = row.querySelector('a');
        return {cells: [...row.cells].map((cell) => cell.textContent),
                link: link && {href: link.href, rel: link.rel, target: link.target},
                states: [...row.querySelectorAll('.state')].map((state) => state.textContent),
                text: row.querySelector('td.text').textContent};""", address)


class BrowserTestCase(unittest.TestCase):
    """A program of its own on `port` and a headless Chromium for each test class."""

    port = 0

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kelo-browser-")
        cls.program = Program(cls.work, cls.port)
        options = webdriver.ChromeOptions()
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--window-size=1400,900", "--user-data-dir=" + os.path.join(cls.work, "chromium")]:
            options.add_argument(argument)
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
            cls.program.close()
        finally:
            shutil.rmtree(cls.work, ignore_errors=True)

    def wait_until(self, condition, seconds=5, message=""):
        return WebDriverWait(self.driver, seconds, poll_frequency=0.05).until(condition, message)


class TokenTest(BrowserTestCase):
    port = 8081

    def test_the_page_needs_the_token_and_asks_for_it_when_it_no_longer_holds(self):
        with self.subTest("without the token the program shows nothing"):
            self.driver.get(self.program.url)
            self.assertEqual(self.driver.find_element(By.TAG_NAME, "body").text, "A token is needed.")
            self.assertEqual(self.driver.find_elements(By.ID, "units"), [])

        with self.subTest("with it the page runs"):
            self.driver.get(self.program.url + "?token=" + kToken)
            self.wait_until(lambda d: d.find_element(By.ID, "connection").text.startswith("live"),
                            message="the page never went live")
            self.assertFalse(self.driver.find_element(By.ID, "notice").is_displayed())

        with self.subTest("a program started anew does not know the page's cookie: the page says so"):
            self.program.stop()
            self.program.start()
            notice = self.driver.find_element(By.ID, "notice")
            self.wait_until(lambda d: notice.is_displayed(), seconds=10, message="no token message")
            self.assertEqual(notice.text, "Token needed: open the page with ?token=…")


class PageTest(BrowserTestCase):
    port = 8080

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.units = UnitHost(UNIT_NAMESPACE)
        # Heard twice, so that each has its interval and the fixed silence threshold applies.
        for _ in range(2):
            cls.units.announce("Woohoo Pump A:unit A:", "192.0.2.20", 12345, 7)
            cls.units.announce(kXssText, "192.0.2.66", 4242, 1)
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        cls.units.close()
        super().tearDownClass()

    def assert_no_alert(self):
        with self.assertRaises(TimeoutException):
            WebDriverWait(self.driver, 0.5).until(expected_conditions.alert_is_present())

    def test_with_the_token_the_page_lists_the_units_and_follows_them(self):
        self.driver.get(self.program.url + "?token=" + kToken)
        self.wait_until(lambda d: {"192.0.2.20", "192.0.2.66"} <= set(unit_addresses(d)), message="no rows")
        self.assertFalse(self.driver.find_element(By.ID, "notice").is_displayed())

        with self.subTest("a unit's row"):
            row = row_of(self.driver, "192.0.2.20")
            self.assertEqual(row["link"], {"href": "http://192.0.2.20/", "rel": "noopener noreferrer",
                                           "target": "_blank"})
            self.assertEqual(row["text"], "Woohoo Pump A:unit A:")
            self.assertIn("12345", row["cells"])
            self.assertIn("7", row["cells"])

        with self.subTest("markup a unit announces is shown as its characters"):
            self.assertEqual(row_of(self.driver, "192.0.2.66")["text"], kXssText)
            self.assertEqual(self.driver.find_elements(By.TAG_NAME, "img"), [])
            self.assert_no_alert()

        with self.subTest("a unit found after the page loaded appears within a second"):
            self.units.announce("Woohoo Pump late:unit L:", "192.0.2.30", 555, 3)
            sent = time.monotonic()
            self.wait_until(lambda d: row_of(d, "192.0.2.30") is not None, message="the new unit never came")
            self.assertLess(time.monotonic() - sent, 1.0)

        with self.subTest("a unit no longer heard is shown silent"):
            self.wait_until(lambda d: "◌ silent" in row_of(d, "192.0.2.20")["states"], seconds=6,
                            message="the unit never went silent")

        with self.subTest("the filter"):
            box = self.driver.find_element(By.ID, "filter")
            # Text in any case, the dotted address from its start, the serial number, the id.
            cases = [
                ("pump a", ["192.0.2.20"]),
                ("192.0.2.6", ["192.0.2.66"]),
                ("192:0:2:3", ["192.0.2.30"]),
                ("0.2.20", []),
                ("12345", ["192.0.2.20"]),
                ("<img", ["192.0.2.66"]),
                ("", ["192.0.2.20", "192.0.2.30", "192.0.2.66"]),
            ]
            for typed, expected in cases:
                box.send_keys(Keys.CONTROL + "a")
                box.send_keys(Keys.BACKSPACE + typed)
                self.wait_until(lambda d: sorted(unit_addresses(d)) == expected,
                                message="filter %r shows %s" % (typed, unit_addresses(self.driver)))

        with self.subTest("sorting by a header, from the keyboard, and again the other way"):
            header = self.driver.find_element(By.CSS_SELECTOR, 'button[data-sort="address"]')
            header.send_keys(Keys.ENTER)
            self.wait_until(lambda d: unit_addresses(d) == ["192.0.2.20", "192.0.2.30", "192.0.2.66"])
            header.send_keys(Keys.SPACE)
            self.wait_until(lambda d: unit_addresses(d) == ["192.0.2.66", "192.0.2.30", "192.0.2.20"])

        self.assert_no_alert()


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--inside":
        UNIT_NAMESPACE, PROGRAM = sys.argv[2], sys.argv[3]
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
        sys.exit(0 if result.wasSuccessful() else 1)
    if len(sys.argv) != 2:
        sys.exit("usage: page_browser_test.py KELOSCANNER")
    sys.exit(main())
