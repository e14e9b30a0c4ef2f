#!/usr/bin/env python3
"""The page of `velmar serve` in a headless Chromium driven through Selenium.

Starts the server on a free loopback port, loads the page, chooses "EM", fills an
attendance from data/samples/em.jsonl, groups it and checks the HRG, explains it and checks
the deciding rule (skipped with a message when the library does not export VelmarExplain),
asks for the impact of each code and checks which codes the page says change the HRG (in
its table and on the form's items), makes one item invalid and checks that its error stands
next to the field, fills the form
from a pasted request, checks that values are cleaned as velmar group cleans an extract's
cells unless the box is unticked, and that the page's icon is served. A screenshot goes to
--artefacts (and to --update-docs when given, for the README).

    serve_page_test.py --velmar build/velmar --reference build/reference \\
        --samples data/samples/em.jsonl --artefacts build/tests/web [--update-docs docs/serve.png]
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

# The attendance of the sample file used here and the HRG the sample reference set gives it.
SAMPLE_ID = "EM1"
EXPECTED_HRG = "VB02Z"
WAIT = 30  # seconds any one step may take before the test gives up


def start_server(args):
    server = subprocess.Popen(
        [args.velmar, "serve", "--reference", args.reference, "--port", "0"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if not line.startswith("listening on "):
        server.kill()
        raise SystemExit(f"velmar serve did not start: {line!r} {server.stderr.read()}")
    url = line[len("listening on "):].strip()
    if not url.startswith("http://127.0.0.1:"):
        server.kill()
        raise SystemExit(f"velmar serve is not on the loopback address by default: {url}")
    return server, url


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(process, port, what):
    deadline = time.monotonic() + WAIT
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                raise SystemExit(f"{what} did not start on 127.0.0.1:{port}")
            time.sleep(0.1)


def start_browser(args):
    # Chromium and chromedriver are started here, each on 127.0.0.1 and reached by address:
    # left to themselves they find each other through the name "localhost", which a minimal
    # machine without /etc/hosts cannot resolve.
    browser_port = free_port()
    profile = os.path.join(args.artefacts, "profile")
    os.makedirs(profile, exist_ok=True)
    browser = subprocess.Popen(
        [args.chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
         "--window-size=1280,1000", "--hide-scrollbars", "--force-device-scale-factor=1",
         "--no-first-run", f"--user-data-dir={profile}",
         "--remote-debugging-address=127.0.0.1", f"--remote-debugging-port={browser_port}", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(browser, browser_port, "chromium")
    driver_port = free_port()
    service = subprocess.Popen([args.chromedriver, f"--port={driver_port}", "--allowed-ips=127.0.0.1"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(service, driver_port, "chromedriver")
    options = webdriver.ChromeOptions()
    options.debugger_address = f"127.0.0.1:{browser_port}"
    try:
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{driver_port}", options=options)
    except Exception:
        service.kill()
        browser.kill()
        raise
    driver.velmar_processes = [service, browser]
    return driver


def stop_browser(driver):
    try:
        driver.quit()
    finally:
        for process in driver.velmar_processes:
            process.terminate()
            try:
                process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                process.kill()


def sample_request(path, spell_id):
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            request = json.loads(line)
            if request["Spell"]["Id"] == spell_id:
                return request
    raise SystemExit(f"no spell {spell_id} in {path}")


class Page:
    def __init__(self, driver, url):
        self.driver = driver
        self.url = url
        self.wait = WebDriverWait(driver, WAIT)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def field(self, record, name):
        return self.find(f'[data-record="{record}"] [data-field="{name}"]' if record != "spell"
                         else f'#spell [data-field="{name}"]')

    def load(self):
        self.driver.get(self.url)
        self.wait.until(EC.presence_of_element_located((By.CSS_SELECTOR, 'body[data-ready="true"]')))

    def choose(self, method):
        Select(self.find("#method")).select_by_value(method)
        self.wait.until(lambda d: self.find("#method-description").text.endswith(f"({method})"))

    def set_value(self, record, name, value):
        field = self.field(record, name)
        if isinstance(value, list):
            for item in field.find_elements(By.CSS_SELECTOR, ".list-item .remove-item"):
                item.click()
            for v in value:
                field.find_element(By.CSS_SELECTOR, ".add-item").click()
                field.find_elements(By.CSS_SELECTOR, ".list-item input")[-1].send_keys(v)
        else:
            box = field.find_element(By.CSS_SELECTOR, "input")
            box.clear()
            box.send_keys(value)

    def fill(self, request):
        for name, value in request["Spell"].items():
            if name != "Episodes":
                self.set_value("spell", name, value)
        for index, episode in enumerate(request["Spell"]["Episodes"]):
            for name, value in episode.items():
                self.set_value(f"episode-{index}", name, value)

    def press(self, button):
        self.find(f"#{button}").click()
        self.wait.until(lambda d: self.find("#status").text not in
                        ("grouping…", "explaining…", "grouping without each code…"))

    def screenshot(self, path):
        height = self.driver.execute_script("return document.documentElement.scrollHeight")
        self.driver.set_window_size(1280, max(1000, height + 40))
        self.driver.save_screenshot(path)
        self.driver.set_window_size(1280, 1000)


def check(condition, text):
    if not condition:
        raise AssertionError(text)
    print(f"ok: {text}")


def run(args, driver, url):
    page = Page(driver, url)
    page.load()
    request = sample_request(args.samples, SAMPLE_ID)

    # Upper case is applied while typing to the items the schema marks so (APC's Diagnosis).
    page.choose("APC")
    page.set_value("episode-0", "Diagnosis", ["a01x"])
    typed = page.field("episode-0", "Diagnosis").find_element(By.CSS_SELECTOR, ".list-item input")
    check(typed.get_attribute("value") == "A01X", "upper case applied as the user types")
    check(page.field("episode-0", "Age").find_element(By.CSS_SELECTOR, "input").get_attribute("value") == "25",
          "defaults filled in")
    check(page.field("episode-0", "Age").find_elements(By.CSS_SELECTOR, ".required-mark"), "required fields marked")

    # Dates are date fields sent as YYYYMMDD; a new episode steps the fields marked
    # incrementOnCopy and keeps those marked persistOnCopy.
    page.choose("NCC")
    date = page.field("episode-0", "CCDate").find_element(By.CSS_SELECTOR, "input")
    check(date.get_attribute("type") == "date", "date fields are date inputs")
    page.set_value("episode-0", "GestLen", "31")
    page.find("#add-episode").click()
    page.find("#tab-button-json").click()
    sent = json.loads(page.find("#json-request").get_attribute("value"))["Spell"]["Episodes"]
    page.find("#tab-button-form").click()
    check([e["CCDate"] for e in sent] == ["20180401", "20180402"] and [e["Age_days"] for e in sent] == ["0", "1"]
          and [e["GestLen"] for e in sent] == ["31", "31"], "an added episode is stepped on and carries fields over")

    page.choose("EM")
    check(page.find("#add-episode").get_attribute("disabled") is not None, "EM holds one episode at most")
    page.fill(request)
    page.press("group")
    hrg = page.wait.until(lambda d: page.find("#result .card .hrg")).text
    check(hrg == EXPECTED_HRG, f"Group shows the HRG {EXPECTED_HRG} (shown: {hrg})")

    page.press("explain")
    try:
        page.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#trace .decision, #trace .trace-unavailable"))
    except TimeoutException:
        raise AssertionError("Explain showed neither a trace nor a reason")
    unavailable = driver.find_elements(By.CSS_SELECTOR, "#trace .trace-unavailable")
    if unavailable:
        print(f"SKIP: the explain step: {unavailable[0].text}")
    else:
        decision = page.find("#trace .decision").text
        check(f"{EXPECTED_HRG} decided by rule" in decision, f"Explain shows the deciding rule ({decision})")
        decisive = driver.find_elements(By.CSS_SELECTOR, "#trace .leaf.decisive")
        check(decisive and decisive[0].is_displayed() and EXPECTED_HRG in decisive[0].text,
              "the deciding entry is opened and marked in the trace tree")
        described = page.find("#result .card .hrg-description").text
        check(described and described in page.find("#trace .trace-record > summary").text,
              f"the HRG is named with its description in the result and the trace ({described})")

    os.makedirs(args.artefacts, exist_ok=True)
    shot = os.path.join(args.artefacts, "serve.png")
    page.screenshot(shot)
    print(f"screenshot: {shot}")
    if args.update_docs:
        shutil.copyfile(shot, args.update_docs)
        print(f"copied to {args.update_docs}")

    # The impact of each code: EM1's first investigation (14) and second treatment (21) decide
    # its pairing, the other two change nothing; the page says so beside the codes and marks
    # the items of the form. The server's answer is velmar explain --impact --json's.
    page.press("impact")
    rows = page.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#impact-of-codes tr.impact-code"))
    shown = [[cell.text for cell in row.find_elements(By.CSS_SELECTOR, "td")] for row in rows]
    check([cells[0] for cells in shown] == ["Invest 1 14", "Invest 2 01", "Treat 1 03", "Treat 2 21"],
          f"the impact lists every code of the attendance in order ({shown})")
    check(shown[0][1] == "VB02Z -> VB04Z" and shown[3][1] == "VB02Z -> VB03Z",
          f"the impact says what the HRG becomes without each deciding code ({shown})")
    check(shown[1][1] == "no change" and shown[2][1] == "no change", "codes that change nothing are listed as such")
    check(["changes" in row.get_attribute("class").split() for row in rows] == [True, False, False, True],
          "the codes that change the result are marked")
    summary = page.find("#impact-of-codes .impact-summary").text
    check("4 codes of Invest, Treat" in summary and "2 change the result" in summary,
          f"the impact's summary counts the codes ({summary})")
    invest = page.field("episode-0", "Invest").find_elements(By.CSS_SELECTOR, ".list-item input")
    check("drives" in invest[0].get_attribute("class").split() and "drives" not in invest[1].get_attribute("class").split()
          and "VB04Z" in invest[0].get_attribute("title"), "the form marks the code that drives the HRG")
    check(page.find("#result .card .hrg").text == EXPECTED_HRG and driver.find_elements(By.CSS_SELECTOR, "#trace .decision"),
          "Impact shows the result and the trace too")
    page.screenshot(os.path.join(args.artefacts, "impact.png"))
    page.find("#tab-button-json").click()
    check('"Impact"' in page.find("#json-response").text, "the JSON tab shows the impact member")
    page.find("#tab-button-form").click()

    # An investigation code the reference lists do not hold: the error stands at that item.
    invest = page.field("episode-0", "Invest")
    second = invest.find_elements(By.CSS_SELECTOR, ".list-item input")[1]
    second.clear()
    second.send_keys("QQ")
    page.press("group")
    page.wait.until(lambda d: page.field("episode-0", "Invest").find_elements(By.CSS_SELECTOR, ".field-error"))
    invest = page.field("episode-0", "Invest")
    message = invest.find_element(By.CSS_SELECTOR, ".field-error").text
    check("is invalid" in message and "QQ" in message, f"the invalid item's error is next to its field ({message})")
    check("item 2" in message, f"list positions count from 1, as velmar group's Errors column does ({message})")
    items = invest.find_elements(By.CSS_SELECTOR, ".list-item")
    check("has-error" in items[1].get_attribute("class") and "has-error" not in items[0].get_attribute("class"),
          "the invalid item itself is marked")
    check(page.find("#result .card .hrg").text == "UZ01Z", "the attendance groups to UZ01Z")
    check(not page.field("episode-0", "Age").find_elements(By.CSS_SELECTOR, ".field-error"),
          "no error at the other fields")
    if not unavailable:
        # Explained, the invalid attendance opens with its errors, not with a rule.
        page.press("explain")
        banner = page.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#trace .decision.invalid"))[0].text
        check(banner.startswith("not valid: Invest item 2") and '"QQ"' in banner and "is invalid" in banner,
              f"the banner of an invalid record gives its errors ({banner})")

    # The JSON tab shows the raw exchange, and a pasted request fills the form.
    page.find("#tab-button-json").click()
    check('"Message": "is invalid"' in page.find("#json-response").text, "the JSON tab shows the response")
    pasted = sample_request(args.samples, "EM3")
    box = page.find("#json-request")
    driver.execute_script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'));",
                          box, json.dumps(pasted))
    page.find("#fill-form").click()
    page.find("#tab-button-form").click()
    episode_id = page.field("episode-0", "Id").find_element(By.CSS_SELECTOR, "input").get_attribute("value")
    check(episode_id == pasted["Spell"]["Episodes"][0]["Id"], "a pasted request fills the form")
    treat = [i.get_attribute("value") for i in
             page.field("episode-0", "Treat").find_elements(By.CSS_SELECTOR, ".list-item input")]
    check(treat == pasted["Spell"]["Episodes"][0]["Treat"], "list items are filled from the pasted request")

    # Values are cleaned as velmar group cleans the cells of an extract, unless the box says no;
    # the form then shows what was sent.
    check(page.find("#normalise").is_selected(), "values are cleaned by default")
    label = page.find("label.normalise").text
    check("velmar group" in label and "82.0 as 82" in label and "I10 as I10X" in label,
          f"the box says how values are cleaned ({label})")
    page.fill(request)
    page.set_value("episode-0", "Age", " 71.0 ")
    page.press("group")
    check(page.wait.until(lambda d: page.find("#result .card .hrg")).text == EXPECTED_HRG,
          "a cleaned age groups as the sample does")
    age = page.field("episode-0", "Age").find_element(By.CSS_SELECTOR, "input").get_attribute("value")
    check(age == "71", f"the form shows the value sent ({age!r})")
    page.find("#tab-button-json").click()
    sent = json.loads(page.find("#json-request").get_attribute("value"))
    page.find("#tab-button-form").click()
    check(sent["Spell"]["Episodes"][0]["Age"] == "71", "the JSON tab shows the cleaned request")
    page.find("#normalise").click()
    page.set_value("episode-0", "Age", "71.0")
    page.press("group")
    page.wait.until(lambda d: page.field("episode-0", "Age").find_elements(By.CSS_SELECTOR, ".field-error"))
    message = page.field("episode-0", "Age").find_element(By.CSS_SELECTOR, ".field-error").text
    check("71.0" in message and "is invalid" in message, f"unticked, the value is sent as typed ({message})")

    # A renal record's rules: each condition tried is shown with what decided it, and the
    # choice of the winning entry with the rule whole.
    if not unavailable:
        page.choose("NRD")
        page.fill({"Spell": {"Id": "N1", "Episodes": [
            {"Id": "D1", "RenalMod": "HD", "RenalSite": "SAT", "HBV": "neg", "HCV": "pos", "HIV": "neg", "Age": "58"}]}})
        page.press("explain")
        page.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#trace .decision"))
        conditions = [node.get_attribute("textContent") for node in
                      driver.find_elements(By.CSS_SELECTOR, "#trace .leaf.condition")]
        check('✓ RenalSite in NRD_SITE_SAT: held by "SAT"' in conditions,
              f"a gate's condition is shown with the value that made it hold ({conditions[:6]})")
        check(any(c.startswith("✗ RenalSite in NRD_SITE_HOSP: ") for c in conditions),
              "a failed condition says why it failed")

    # The page's icon, also where browsers look for it unasked.
    for path in ("favicon.svg", "favicon.ico"):
        with urllib.request.urlopen(url.rstrip("/") + "/" + path, timeout=WAIT) as answer:
            check(answer.status == 200 and answer.headers["Content-Type"] == "image/svg+xml"
                  and answer.read().startswith(b"<svg"), f"/{path} serves the page's icon")
    check(driver.find_elements(By.CSS_SELECTOR, 'link[rel="icon"][href="/favicon.svg"]'), "the page names its icon")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velmar", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--update-docs")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--chromedriver", default=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    args = parser.parse_args()

    server, url = start_server(args)
    driver = None
    try:
        driver = start_browser(args)
        run(args, driver, url)
    except AssertionError as failure:
        if driver is not None:
            os.makedirs(args.artefacts, exist_ok=True)
            driver.save_screenshot(os.path.join(args.artefacts, "failure.png"))
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        if driver is not None:
            stop_browser(driver)
        server.terminate()
        try:
            server.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            server.kill()
    print("all page checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
