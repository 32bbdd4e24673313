#!/usr/bin/env python3
"""Draws Kalvero's menu, page tool-bar and status icons (RGBA PNGs) and makes its five sound
cues (WAV).

Plain Python, no imaging or audio library: each icon is a stack of simple shapes, every pixel
supersampled 4x4; each cue is a few sine tones with a soft attack and decay.
Run from this folder: python3 make_resources.py
"""
import math
import os
import sys
import struct
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts'))
import pngicons  # noqa: E402
from pngicons import SIZE, png  # noqa: E402


# ---------------------------------------------------------------------------------------------
# PNG writing and rendering

def render(layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b)); later layers cover earlier ones."""
    def shade(x, y):
        colour = None
        for inside, c in layers:
            if inside(x, y):
                colour = c
        return colour
    return pngicons.render(shade)


# ---------------------------------------------------------------------------------------------
# Shapes: each returns inside(x, y)

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return math.hypot(x - cx, y - cy) <= r
    return inside


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(cx, cy, r0, r1, gap_from=None, gap_to=None):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not (r0 <= d <= r1):
            return False
        if gap_from is None:
            return True
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return not (gap_from <= a <= gap_to)
    return inside


def poly(*pts):
    def inside(x, y):
        hit = False
        n = len(pts)
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                hit = not hit
        return hit
    return inside


def line(xa, ya, xb, yb, w):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - xa - t * dx, y - ya - t * dy) <= w / 2
    return inside


def wave_line(x0, x1, cy, amp, periods, w):
    def inside(x, y):
        if not (x0 <= x <= x1):
            return False
        v = cy - amp * math.sin((x - x0) / (x1 - x0) * periods * 2 * math.pi)
        return abs(y - v) <= w / 2
    return inside


def gear(cx, cy, r, teeth=8):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if d < r * 0.38:
            return False
        a = math.atan2(y - cy, x - cx)
        tooth = (math.cos(a * teeth) > 0.2)
        return d <= (r if tooth else r * 0.78)
    return inside


# ---------------------------------------------------------------------------------------------
# Colours and parts shared by several icons

WHITE = (250, 250, 250)
DARK = (45, 50, 60)
GREY = (130, 136, 146)
LIGHT = (215, 220, 228)
BLUE = (40, 110, 200)
GREEN = (40, 160, 70)
RED = (205, 45, 40)
YELLOW = (240, 190, 40)
ORANGE = (235, 130, 30)
VIOLET = (130, 80, 190)
CYAN = (30, 160, 180)


def document(x0=6, y0=3, x1=24, y1=29, paper=WHITE, lines=True):
    layers = [(rect(x0, y0, x1, y1), GREY), (rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1), paper)]
    if lines:
        for y in range(y0 + 6, y1 - 3, 4):
            layers.append((rect(x0 + 4, y, x1 - 4, y + 1.2), GREY))
    return layers


def folder(colour=YELLOW):
    return [(rect(3, 7, 14, 11), (200, 150, 40)), (rrect(3, 10, 29, 27, 1.5), colour),
            (rect(3, 10, 29, 12), (210, 160, 45))]


def disk(colour=BLUE):
    return [(rrect(4, 4, 28, 28, 2), colour), (rect(9, 4, 23, 12), LIGHT), (rect(18, 5.5, 21, 10.5), colour),
            (rect(8, 17, 24, 28), WHITE), (rect(10, 20, 22, 21), GREY), (rect(10, 24, 22, 25), GREY)]


def chip(colour=DARK, x0=8, y0=8, x1=24, y1=24):
    layers = []
    for i in range(4):
        p = x0 + 2 + i * (x1 - x0 - 4) / 3
        layers += [(line(p, y0 - 4, p, y1 + 4, 1.6), GREY), (line(x0 - 4, p, x1 + 4, p, 1.6), GREY)]
    return layers + [(rrect(x0, y0, x1, y1, 1.5), colour), (circle(x0 + 3.5, y0 + 3.5, 1.3), GREY)]


def arrow_down(cx, top, bottom, colour, w=4):
    return [(rect(cx - w / 2, top, cx + w / 2, bottom - 5), colour),
            (poly((cx - 6, bottom - 6), (cx + 6, bottom - 6), (cx, bottom)), colour)]


def arrow_up(cx, top, bottom, colour, w=4):
    return [(rect(cx - w / 2, top + 5, cx + w / 2, bottom), colour),
            (poly((cx - 6, top + 6), (cx + 6, top + 6), (cx, top)), colour)]


def arrow_right(left, right, cy, colour, w=4):
    return [(rect(left, cy - w / 2, right - 5, cy + w / 2), colour),
            (poly((right - 6, cy - 6), (right - 6, cy + 6), (right, cy)), colour)]


def badge(colour, cx=23, cy=23, r=8):
    return [(circle(cx, cy, r + 1), WHITE), (circle(cx, cy, r), colour)]


def letter_block(cx, cy, colour):
    """A small labelled file: a coloured tag on a sheet."""
    return [(rect(cx - 6, cy - 8, cx + 6, cy + 8), GREY), (rect(cx - 5, cy - 7, cx + 5, cy + 7), WHITE),
            (rect(cx - 5, cy - 7, cx + 5, cy - 3), colour)]


def options(colour, symbol):
    return [(gear(13, 13, 11), colour), (circle(13, 13, 3.8), WHITE)] + badge(WHITE, 23, 23, 8) + symbol


def refresh(colour):
    return [(ring(16, 16, 8, 12, 20, 80), colour), (poly((22, 3), (30, 12), (20, 14)), colour)]


# ---------------------------------------------------------------------------------------------
# The icons

MAIN_MENU = {
    '0101-fileOpen.png': folder() + [(poly((12, 19), (22, 19), (22, 15), (28, 21), (22, 27), (22, 23), (12, 23)), GREEN)],
    '0102-fileEmulate.png': document() + badge(GREEN) + [(poly((20, 18), (20, 28), (28, 23)), WHITE)],
    '0103-fileSaveAs.png': disk() + [(line(18, 28, 29, 17, 3), ORANGE), (poly((16, 30), (17, 26), (20, 29)), DARK)],
    '0104-fileExit.png': [(rect(5, 4, 19, 28), (120, 80, 50)), (rect(7, 6, 17, 26), (170, 120, 70)),
                          (circle(14, 16, 1.2), YELLOW)] + arrow_right(14, 30, 16, RED),
    '0201-runTrevant.png': [(circle(16, 16, 13), GREEN), (ring(16, 16, 11, 13), (30, 120, 50)),
                            (poly((12, 9), (12, 23), (24, 16)), WHITE)],
    '0202-runAdcData.png': [(rrect(3, 5, 29, 27, 2), DARK), (rect(5, 16, 27, 16.6), GREY),
                            (wave_line(5, 27, 16, 7, 2, 2.4), (90, 230, 110))],
    '0203-runStop.png': [(rrect(5, 5, 27, 27, 3), RED), (rect(11, 11, 21, 21), WHITE)],
    '0204-runFirmware.png': chip() + [(rect(12, 12, 20, 14), (90, 230, 110)), (rect(12, 17, 18, 19), (90, 230, 110))],
    '0205-runGetBit.png': [(circle(16, 16, 13), GREEN), (line(9, 16, 14, 22, 3.5), WHITE), (line(14, 22, 24, 10, 3.5), WHITE)],
    '0206-runLowPowerOn.png': [(rrect(4, 9, 26, 23, 2), DARK), (rect(26, 13, 29, 19), DARK),
                               (rect(6, 11, 24, 21), LIGHT), (rect(6, 11, 12, 21), GREEN)],
    '0207-runLowPowerOff.png': [(rrect(4, 9, 26, 23, 2), DARK), (rect(26, 13, 29, 19), DARK),
                                (rect(6, 11, 24, 21), LIGHT), (line(8, 25, 24, 7, 3), RED)],
    '0208-runDevInfo.png': [(circle(16, 16, 13), BLUE), (circle(16, 9.5, 2.2), WHITE), (rect(14, 13, 18, 24), WHITE)],
    '0301-paramLoad.png': chip(x0=4, y0=14, x1=18, y1=28) + arrow_down(24, 2, 20, BLUE),
    '0302-paramRead.png': chip(x0=4, y0=14, x1=18, y1=28) + arrow_up(24, 2, 20, GREEN),
    '0303-paramUpdate.png': refresh(GREEN),
    '0304-paramReadFull.png': chip(x0=4, y0=14, x1=18, y1=28) + arrow_up(24, 2, 20, GREEN) + [(rect(19, 22, 29, 24), GREEN)],
    '0305-paramLoadBlock.png': [(rect(3, 18, 11, 26), ORANGE), (rect(12, 18, 20, 26), ORANGE), (rect(7.5, 10, 15.5, 17), ORANGE)]
                               + arrow_down(25, 2, 20, BLUE),
    '0306-paramReadBlock.png': [(rect(3, 18, 11, 26), ORANGE), (rect(12, 18, 20, 26), ORANGE), (rect(7.5, 10, 15.5, 17), ORANGE)]
                               + arrow_up(25, 2, 20, GREEN),
    '0307-paramRestore.png': folder() + arrow_up(16, 12, 28, BLUE),
    '0308-paramSave.png': disk(GREEN),
    '0309-paramPreset.png': [(rect(7, 4, 9, 28), GREY), (rect(15, 4, 17, 28), GREY), (rect(23, 4, 25, 28), GREY),
                             (rrect(4, 17, 12, 22, 1), BLUE), (rrect(12, 7, 20, 12, 1), BLUE), (rrect(20, 20, 28, 25, 1), BLUE)],
    '0310-trevantParamUpdate.png': refresh(ORANGE),
    '0311-copyMagParameters.png': [(ring(14, 14, 5, 11, 180, 360), RED), (rect(3, 14, 9, 26), RED), (rect(19, 14, 25, 26), BLUE),
                                   (rect(3, 22, 9, 26), LIGHT), (rect(19, 22, 25, 26), LIGHT)] + badge(GREEN, 24, 8, 6)
                                  + [(rect(23, 4, 25, 12), WHITE), (rect(20, 7, 28, 9), WHITE)],
    '0312-copyClbParameters.png': [(ring(14, 16, 9, 12), VIOLET), (ring(14, 16, 4, 6), VIOLET), (rect(13, 2, 15, 30), DARK),
                                   (rect(0, 15, 28, 17), DARK)] + badge(GREEN, 24, 8, 6)
                                  + [(rect(23, 4, 25, 12), WHITE), (rect(20, 7, 28, 9), WHITE)],
    '0401-pluginsLumetra.png': [(circle(13, 13, 10), CYAN), (circle(13, 13, 7), (190, 235, 245)), (circle(10, 10, 2), WHITE),
                                (line(20, 20, 28, 28, 5), DARK)],
    '0402-pluginsEmbedded.png': [(circle(16, 16, 13), DARK), (circle(16, 16, 11), LIGHT), (poly((16, 4), (19.5, 16), (12.5, 16)), RED),
                                 (poly((16, 28), (19.5, 16), (12.5, 16)), GREY), (circle(16, 16, 1.5), DARK)],
    '0501-convertReport.png': document(3, 3, 19, 29) + arrow_right(14, 30, 22, GREEN),
    '0502-convertParamAmdToPrm.png': letter_block(9, 16, BLUE) + letter_block(23, 16, ORANGE) + arrow_right(11, 22, 16, GREEN, 3),
    '0503-convertParamPrmToAmd.png': letter_block(9, 16, ORANGE) + letter_block(23, 16, BLUE) + arrow_right(11, 22, 16, GREEN, 3),
    '0504-convertParamPrmToHdr.png': letter_block(9, 16, ORANGE) + letter_block(23, 16, VIOLET) + arrow_right(11, 22, 16, GREEN, 3),
    '0505-convertRecorderCdxToTxt.png': letter_block(9, 16, CYAN) + letter_block(23, 16, GREY) + arrow_right(11, 22, 16, GREEN, 3),
    '0506-convertRecorderCpxToTxt.png': letter_block(9, 16, RED) + letter_block(23, 16, GREY) + arrow_right(11, 22, 16, GREEN, 3),
    '0601-optionsTest.png': options(GREY, [(line(19, 23, 22, 26, 2.5), GREEN), (line(22, 26, 27, 19, 2.5), GREEN)]),
    '0602-optionsDevices.png': options(GREY, [(rect(18, 19, 28, 27), DARK), (rect(20, 21, 26, 25), CYAN)]),
    '0603-optionsCorrection.png': options(BLUE, [(line(18, 27, 28, 19, 2.5), ORANGE)]),
    '0604-optionsSensors.png': options(BLUE, [(wave_line(16, 30, 23, 3.5, 1.5, 2), GREEN)]),
    '0605-optionsMultimodes.png': options(BLUE, [(circle(19.5, 23, 2), RED), (circle(23, 23, 2), GREEN), (circle(26.5, 23, 2), BLUE)]),
    '0606-optionsShotShockDetection.png': options(ORANGE, [(poly((24, 15), (19, 24), (23, 24), (21, 31), (28, 21), (24, 21), (26, 15)), RED)]),
    '0607-optionsMagneticDisturbance.png': options(ORANGE, [(ring(23, 21, 2.5, 5, 180, 360), RED), (rect(18, 21, 20.5, 27), RED),
                                                            (rect(25.5, 21, 28, 27), BLUE)]),
    '0608-optionsRollingCompensation.png': options(GREEN, [(wave_line(16, 30, 23, 3, 1, 2.5), BLUE)]),
    '0609-optionsMagAutoCalibration.png': options(GREEN, [(ring(23, 23, 3, 5.5), VIOLET), (rect(22.3, 16, 23.7, 30), DARK)]),
    '0610-optionsVrSensor.png': options(VIOLET, [(poly((17, 18), (29, 18), (23, 28)), CYAN)]),
}

def satellite(body, panel):
    return [(line(6, 26, 26, 6, 2), GREY), (poly((4, 15), (15, 4), (19, 8), (8, 19)), panel),
            (poly((13, 24), (24, 13), (28, 17), (17, 28)), panel), (rrect(12, 12, 20, 20, 1.5), body),
            (circle(16, 16, 1.6), LIGHT)]


# The run pages' tool bars (visualization and ADC data).
TABS_BUTTONS = {
    '01-start.png': [(circle(16, 16, 13), GREEN), (ring(16, 16, 11, 13), (30, 120, 50)),
                     (poly((12, 9), (12, 23), (24, 16)), WHITE)],
    '02-stop.png': [(circle(16, 16, 13), RED), (ring(16, 16, 11, 13), (150, 30, 25)), (rrect(10.5, 10.5, 21.5, 21.5, 1.5), WHITE)],
    '05-request.png': [(circle(16, 16, 13), BLUE), (ring(16, 16, 11, 13), (25, 80, 160))]
                      + arrow_down(16, 7, 21, WHITE, 3.5) + [(rect(9, 22.5, 23, 25), WHITE)],
    '06-write.png': [(rrect(4, 4, 28, 28, 3), DARK), (circle(16, 16, 8.5), WHITE), (circle(16, 16, 7), RED)],
    '07-fire.png': [(rrect(3, 9, 29, 27, 3), DARK), (rect(11, 6, 21, 10), DARK), (circle(16, 18, 7), LIGHT),
                    (circle(16, 18, 5), BLUE), (circle(14, 16, 1.5), WHITE), (rect(23, 12, 26, 14), YELLOW)],
    '10-vg3d-clb.png': [(circle(16, 16, 13), CYAN), (circle(16, 16, 11), LIGHT),
                        (poly((5, 18), (27, 14), (27, 16), (5, 20)), DARK), (ring(16, 16, 6, 8, 200, 340), ORANGE),
                        (poly((8, 10), (12, 6), (13, 12)), ORANGE)],
    '12-change-clb-type.png': [(rrect(3, 3, 29, 29, 3), VIOLET)] + arrow_right(7, 25, 11, WHITE, 3)
                              + [(rect(12, 19.5, 25, 22.5), WHITE), (poly((13, 15), (13, 27), (7, 21)), WHITE)],
    '14-satelliteOn.png': satellite(DARK, BLUE) + [(ring(21, 11, 5.5, 7, 95, 355), GREEN), (ring(21, 11, 8.5, 10, 95, 355), GREEN)],
    '15-satelliteOff.png': satellite(GREY, LIGHT) + [(line(4, 4, 28, 28, 3.5), WHITE), (line(4, 4, 28, 28, 2.2), RED)],
}

STATUS_ICONS = {
    '01-optic-data.png': [(poly((2, 16), (9, 9), (16, 7), (23, 9), (30, 16), (23, 23), (16, 25), (9, 23)), DARK),
                          (circle(16, 16, 7), CYAN), (circle(16, 16, 3), DARK)],
    '02-warnings.png': [(poly((16, 2), (31, 29), (1, 29)), (190, 140, 20)), (poly((16, 5.5), (28.5, 27.5), (3.5, 27.5)), YELLOW),
                        (rrect(14.3, 11, 17.7, 21, 1.2), DARK), (circle(16, 24.5, 1.8), DARK)],
    '03-failures.png': [(circle(16, 16, 14), (150, 25, 25)), (circle(16, 16, 12.5), RED),
                        (line(10.5, 10.5, 21.5, 21.5, 3.5), WHITE), (line(21.5, 10.5, 10.5, 21.5, 3.5), WHITE)],
}

MESSAGE_ICONS = {
    '01-info.png': [(circle(16, 16, 14), (25, 80, 160)), (circle(16, 16, 12.5), BLUE),
                    (circle(16, 9.5, 2.2), WHITE), (rrect(14.2, 13, 17.8, 24, 1.2), WHITE)],
    '02-error.png': [(circle(16, 16, 14), (150, 25, 25)), (circle(16, 16, 12.5), RED),
                     (line(10.5, 10.5, 21.5, 21.5, 3.5), WHITE), (line(21.5, 10.5, 10.5, 21.5, 3.5), WHITE)],
}


# ---------------------------------------------------------------------------------------------
# Sound cues: 16-bit mono, 22050 Hz

RATE = 22050


def tones(path, notes, volume=0.45):
    """notes: list of (frequency Hz or 0 for a pause, duration s)."""
    frames = bytearray()
    for freq, dur in notes:
        n = int(RATE * dur)
        for i in range(n):
            t = i / RATE
            env = min(1.0, t / 0.01) * min(1.0, (dur - t) / 0.04)
            v = 0.0
            if freq:
                v = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
            frames += struct.pack('<h', int(32767 * volume * env * v / 1.25))
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


CUES = {
    'init.wav': [(523.25, 0.12), (659.25, 0.12), (783.99, 0.22)],
    'complete-success.wav': [(880.0, 0.09), (1318.5, 0.16)],
    'complete-unsuccess.wav': [(392.0, 0.14), (0, 0.03), (261.6, 0.24)],
    'usw-error-failure.wav': [(1046.5, 0.08), (0, 0.04), (1046.5, 0.08), (0, 0.04), (1046.5, 0.08)],
    'usw-error-warning.wav': [(740.0, 0.15)],
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for folder_name, icons in (('main-menu', MAIN_MENU), ('tabs-buttons', TABS_BUTTONS),
                                ('status-icons', STATUS_ICONS), ('message-icons', MESSAGE_ICONS)):
        os.makedirs(os.path.join(here, folder_name), exist_ok=True)
        for name, layers in icons.items():
            png(os.path.join(here, folder_name, name), render(layers))
    os.makedirs(os.path.join(here, 'sounds'), exist_ok=True)
    for name, notes in CUES.items():
        tones(os.path.join(here, 'sounds', name), notes)


if __name__ == '__main__':
    main()
