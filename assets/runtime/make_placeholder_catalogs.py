#!/usr/bin/env python3
"""Writes the two start-up catalogs the launcher ships, with PLACEHOLDER rows.

The real rows (digests and sizes of the start files of the released game build)
come from that build and are supplied by the deployment, which replaces both
files. The placeholders keep the form exact: every required and starter-bound
start file, addresses on the primary mirror's object store as the build data
names it, and digests that no file has (48 zeros, "feed", the row number), so a
placeholder row never matches a file in a game folder.
Run: python3 assets/runtime/make_placeholder_catalogs.py
"""
import json
import os

VERSION = "20261212-080000-vorn-crt-compat"
OBJECTS = "https://download.trevalon.invalid/tv/game/objects/"
START_FILES = [
    "gta_sa.exe", "tvlstarter.exe", "tvlstarter_r.exe", "_tvmain.asi", "bnmp.dll", "vorbisfile.dll",
    "trevalon_cef.exe", "libcef.dll", "chrome_elf.dll", "minhook.x86.dll", "icudtl.dat",
    "trevalon_cef/resources.pak", "trevalon_cef/sites/tvln/index.html",
    "models/assets/gamemod/accessories/diver_balloon.dff", "models/assets/gamemod/accessories/acs_backgropu.dff",
    "models/assets/gamemod/accessories/acs_legknife.dff", "data/brenova_resources.dat", "data/peds_info.ide",
    "data/veh_info.ide",
    # Starter-bound modules not among the files above.
    "trevaloninterface.asi", "trevalonpneuma.asi", "trevalonrender.asi", "fastman92limitadjuster.asi",
    "trevalonstandalone.asi",
]


def catalog(salt):
    files = []
    for row, path in enumerate(START_FILES, 1):
        digest = "0" * 48 + "feed" + "%04x" % salt + "%08x" % row
        files.append({"compression": "none", "packedSha256": digest, "packedSize": 1, "path": path,
                      "sha256": digest, "size": 1, "url": OBJECTS + digest + ".bin"})
    return {"files": files, "placeholder": "PLACEHOLDER rows: replaced by the catalog of the released build",
            "profile": "tvl", "profileRevision": 1, "removed": [], "schemaVersion": 2, "version": VERSION}


here = os.path.dirname(os.path.abspath(__file__))
for name, salt in (("game-startup.json", 1), ("legacy-game-startup.json", 2)):
    with open(os.path.join(here, name), "w", encoding="utf-8", newline="\n") as out:
        out.write(json.dumps(catalog(salt), indent=2, sort_keys=True, ensure_ascii=False))
