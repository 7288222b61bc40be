# Reads Tavrel's windows over AT-SPI as a screen reader does: every control's role and name,
# the status line's changes during a run as the text-change events a reader speaks, and the
# Preview's pictures and swatches by name. Buttons are pressed through their AT-SPI action, as
# a reader's user presses them. Exits 1 with what was wrong.

import os
import struct
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TAVREL, WORK = sys.argv[1], sys.argv[2]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def bmp(path, width, height, bgr):
    stride = (width * 3 + 3) & ~3
    row = bytes(bgr) * width + b"\0" * (stride - width * 3)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0))
        out.write(row * height)


def start_display():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=[write])
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


def pump(seconds, until=lambda: False):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end and not until():
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)
    return until()


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name.lower() == "tavrel":
            return app
    return None


def window(app, name):
    for child in app or []:
        if child is not None and child.name == name:
            return child
    return None


def parts(node):
    found = []
    for child in node:
        if child is None:
            continue
        found.append((child.getRoleName(), child.name, child))
        found.extend(parts(child))
    return found


def named(found, role, name):
    for child_role, child_name, child in found:
        if child_role == role and child_name == name:
            return child
    fail("no %s named %r among %r" % (role, name, [(r, n) for r, n, _ in found]))
    return None


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            return action.doAction(i)
    return action.doAction(0)


os.makedirs(WORK, exist_ok=True)
palette = os.path.join(WORK, "palette.act")
with open(palette, "wb") as out:
    out.write(bytes([0, 0, 0, 0, 225, 0]) + bytes([1, 2, 3]) * 254)
images = [os.path.join(WORK, name) for name in ("a.bmp", "b.bmp")]
for image in images:
    # Black, the one colour a second filtering keeps, so that the Preview after the run still
    # finds it in the palette.
    bmp(image, 2000, 2000, (0, 0, 0))

server = start_display()
processes = [server, subprocess.Popen(["openbox", "--sm-disable"])]
processes.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"]))
time.sleep(1)
environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8")
environment.pop("LANGUAGE", None)
dialog = subprocess.Popen([TAVREL, palette] + images, env=environment)
processes.append(dialog)
try:
    if not pump(30, lambda: window(application(), "Tavrel") is not None):
        raise SystemExit("FAIL: Tavrel's window never reached the accessibility bus")
    main = window(application(), "Tavrel")
    if main.getRoleName() != "dialog":
        fail("the main window's role is %s, not dialog" % main.getRoleName())
    found = parts(main)
    for name in ("Filter!", "Browse", "Select Palette", "Preview..."):
        named(found, "push button", name)
    status = named(found, "text", "Files Set!")

    told = []

    def text_changed(event):
        if status is not None and event.source == status and event.type.endswith(":insert"):
            told.append(event.any_data)

    pyatspi.Registry.registerEventListener(text_changed, "object:text-changed")
    summary = "2 file(s) successfully filtered, 0 error(s)."
    press(named(found, "push button", "Filter!"))
    if not pump(120, lambda: summary in told):
        fail("the run's summary was never told as a text change; told: %r" % told)
    progress = [text for text in told if text.startswith("Filtering ")]
    if not progress:
        fail("no progress was told during the run; told: %r" % told)
    for text in progress:
        if not (text.startswith("Filtering 1 of 2: a.bmp") or text.startswith("Filtering 2 of 2: b.bmp")):
            fail("an odd progress text: %r" % text)
    print("told during the run: %r" % told, flush=True)

    press(named(parts(main), "push button", "Preview..."))
    if not pump(30, lambda: window(application(), "Preview") is not None):
        fail("the Preview never reached the accessibility bus")
    else:
        preview = window(application(), "Preview")
        pump(30, lambda: any(name.startswith("Before: ") for _, name, _ in parts(preview)))
        found = parts(preview)
        named(found, "image", "Before: a.bmp, 2000 by 2000")
        named(found, "image", "After: a.bmp, 2000 by 2000")
        named(found, "image", "Entry 0: #000000, 100% of the pixels")
        named(found, "image", "Entry 1: #00E100, 0% of the pixels")
        named(found, "label", "100% of the pixels match the palette; 0% turn black.")
        press(named(found, "push button", "Close"))
finally:
    for process in reversed(processes):
        process.terminate()
    for process in processes:
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()

if failures:
    sys.exit(1)
print("every name, role and change was read over AT-SPI")
