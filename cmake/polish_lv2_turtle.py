#!/usr/bin/env python3
"""Runs right after the framework has written the LV2 bundle's Turtle files:

    polish_lv2_turtle.py BUNDLE_DIR PLUGIN_URI EMAIL

Hosts file plug-ins by class and read the maintainer's address as an IRI; the framework writes a bare
class, a bare address (which hosts resolve against the bundle folder), and swaps a UI feature with a UI
extension. Every edit must match exactly once, so that a change in the framework's output fails the
build instead of shipping half-corrected files.

The framework also lists the plug-in's one program as an LV2 preset. Applying it changes nothing, and
hosts would show it as a second "Default" beside the factory preset "Default Settings": it is left out,
and with it the property that only it used."""
import os
import sys

bundle, uri, email = sys.argv[1:4]

EDITS = {
    "manifest.ttl": [
        ("<%s>\n\ta lv2:Plugin ;" % uri, "<%s>\n\ta lv2:Plugin , lv2:DistortionPlugin ;" % uri),
        ("<%s:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\trdfs:label \"Default\" ;\n"
         "\tstate:state [ <%s:Program> \"0\"^^xsd:int ; ] .\n\n" % (uri, uri, uri), ""),
    ],
    "dsp.ttl": [
        ("<%s>\n\tui:ui <%s:UI> ;\n\ta lv2:Plugin ;" % (uri, uri),
         "<%s>\n\tui:ui <%s:UI> ;\n\ta lv2:Plugin , lv2:DistortionPlugin ;" % (uri, uri)),
        ("foaf:mbox <%s> ;" % email, "foaf:mbox <mailto:%s> ;" % email),
    ],
    "ui.ttl": [
        # noUserResize is a feature, not extension data, and a fixed-size editor offers the host no resize
        # hook; opts:interface is extension data, not a feature.
        ("\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;", "\t\topts:interface ;"),
        ("\t\topts:interface ,\n\t\topts:options ;", "\t\topts:options ;"),
    ],
}

for name, edits in EDITS.items():
    path = os.path.join(bundle, name)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for old, new in edits:
        if text.count(old) != 1:
            sys.exit("%s: expected exactly one %r" % (path, old))
        text = text.replace(old, new)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
