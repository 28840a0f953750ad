"""Reads a DXF file with ezdxf and reports what it holds, as JSON.

Exits 1 when the file does not load, when ezdxf's audit finds an error or has
to fix anything, or when $HANDSEED is not above every handle in the file.
"""
import json
import sys

import ezdxf
from ezdxf.lldxf.const import DXFStructureError


def point(p):
    return [float(p[0]), float(p[1]), float(p[2])]


def entity_record(e):
    rec = {
        "type": e.dxftype(),
        "layer": e.dxf.layer,
        "color": e.dxf.get("color", 256),
        "handle": e.dxf.handle,
        "owner": e.dxf.owner,
    }
    t = e.dxftype()
    if t == "3DFACE":
        rec["points"] = [point(e.dxf.get(f"vtx{i}")) for i in range(4)]
        rec["invisible"] = e.dxf.get("invisible", 0)
    elif t == "POINT":
        rec["points"] = [point(e.dxf.location)]
    elif t == "LINE":
        rec["points"] = [point(e.dxf.start), point(e.dxf.end)]
    elif t == "POLYLINE":
        rec["polyface"] = e.is_poly_face_mesh
        verts = [v for v in e.vertices if v.is_poly_face_mesh_vertex]
        faces = [v for v in e.vertices if v.is_face_record]
        rec["points"] = [point(v.dxf.location) for v in verts]
        rec["faces"] = [[v.dxf.get(f"vtx{i}", 0) for i in range(4)] for v in faces]
        rec["part_owners"] = sorted({v.dxf.owner for v in e.vertices} | {e.seqend.dxf.owner})
        rec["part_layers"] = sorted({v.dxf.layer for v in e.vertices})
    elif t == "3DSOLID":
        rec["sat"] = list(e.sat)
    return rec


def view_of(doc):
    vp = doc.viewports.get("*Active")[0]
    return [float(vp.dxf.center[0]), float(vp.dxf.center[1]), float(vp.dxf.height)]


def layouts_of(doc):
    """The layouts of the ACAD_LAYOUT dictionary by name, each with its tab
    order and whether its block record points back at it."""
    out = {}
    for name, layout in doc.rootdict["ACAD_LAYOUT"].items():
        record = doc.entitydb[layout.dxf.block_record_handle]
        out[name] = {
            "tab": layout.dxf.taborder,
            "block": record.dxf.name,
            "points_back": record.dxf.layout == layout.dxf.handle,
        }
    return out


def main(path):
    try:
        doc = ezdxf.readfile(path)
    except (IOError, DXFStructureError) as exc:
        print(f"cannot load: {exc}", file=sys.stderr)
        return 1
    auditor = doc.audit()
    problems = [f"error: {x.message}" for x in auditor.errors]
    problems += [f"fix: {x.message}" for x in auditor.fixes]

    # The handles as written (ezdxf adds objects of its own on loading).
    with open(path, encoding="latin-1") as f:
        lines = f.read().split("\n")
    handles = [int(lines[i + 1].strip(), 16) for i in range(2, len(lines) - 1, 2)
               if lines[i].strip() in ("5", "105") and lines[i - 1].strip() != "$HANDSEED"]
    seed = int(doc.header["$HANDSEED"], 16)
    if len(set(handles)) != len(handles):
        problems.append("a handle is used twice")
    if handles and seed <= max(handles):
        problems.append(f"$HANDSEED {seed:X} not above handle {max(handles):X}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1

    report = {
        "version": doc.dxfversion,
        "insunits": doc.header.get("$INSUNITS", None),
        "clayer": doc.header.get("$CLAYER", None),
        "layers": {layer.dxf.name: layer.dxf.color for layer in doc.layers},
        "modelspace": [entity_record(e) for e in doc.modelspace()],
        "paperspace": [entity_record(e) for e in doc.layouts.active_layout()],
        "model_space_owner": doc.block_records.get("*Model_Space").dxf.handle,
        "extmin": point(doc.header["$EXTMIN"]),
        "extmax": point(doc.header["$EXTMAX"]),
        "vport": view_of(doc),
        "layouts": layouts_of(doc),
    }
    sys.stdout.reconfigure(encoding="utf-8")
    json.dump(report, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
