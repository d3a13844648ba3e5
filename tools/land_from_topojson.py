#!/usr/bin/env python3
"""Writes data/ne_110m_land.txt from world-atlas's land-110m.json.

world-atlas (npm, ISC) packs Natural Earth's 1:110m land (public domain) as
TopoJSON: quantized, delta-encoded arcs that the polygons' rings refer to
by index (~i for arc i reversed), on the sphere: a ring may cross the
180th meridian, and Antarctica's goes round the South Pole. This decodes
the rings, unrolls their longitudes, closes a ring round a pole along the
pole, cuts each at -180 and 180 into rings within [-180, 180] (for filling
on a flat map) and writes each as one line of whole hundredths of a
degree, "lon lat lon lat ...", the form app/map/land.cpp reads. Run once when the land changes:

  npm pack world-atlas && tar xzf world-atlas-*.tgz
  tools/land_from_topojson.py package/land-110m.json > data/ne_110m_land.txt
"""
import json
import sys


def arcs_of(topo):
    sx, sy = topo["transform"]["scale"]
    tx, ty = topo["transform"]["translate"]
    out = []
    for arc in topo["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        out.append(points)
    return out


def ring_of(arcs, indices):
    ring = []
    for i in indices:
        points = arcs[i] if i >= 0 else list(reversed(arcs[~i]))
        # Each arc starts where the last one ended.
        ring.extend(points if not ring else points[1:])
    return ring


def unrolled(ring):
    out = [ring[0]]
    for lon, lat in ring[1:]:
        prev = out[-1][0]
        lon += 360 * round((prev - lon) / 360)
        out.append((lon, lat))
    # A ring round a pole ends 360 degrees from where it started: closed
    # along that pole.
    turn = out[-1][0] - out[0][0]
    if abs(turn) > 180:
        pole = -90 if turn > 0 else 90
        out += [(out[-1][0], pole), (out[0][0], pole)]
    return out


def clipped(ring, inside, cross):
    """The ring cut to one side of a meridian (Sutherland-Hodgman)."""
    out = []
    for i, p in enumerate(ring):
        q = ring[i - 1]
        if inside(p):
            if not inside(q):
                out.append(cross(q, p))
            out.append(p)
        elif inside(q):
            out.append(cross(q, p))
    return out


def at_lon(m):
    def cross(q, p):
        t = (m - q[0]) / (p[0] - q[0])
        return (m, q[1] + t * (p[1] - q[1]))
    return cross


def flat_rings(ring):
    ring = unrolled(ring)
    lo = min(p[0] for p in ring)
    hi = max(p[0] for p in ring)
    for k in range(-2, 3):
        if hi + 360 * k <= -180 or lo + 360 * k >= 180:
            continue
        piece = [(lon + 360 * k, lat) for lon, lat in ring]
        piece = clipped(piece, lambda p: p[0] <= 180, at_lon(180))
        piece = clipped(piece, lambda p: p[0] >= -180, at_lon(-180))
        if len(piece) >= 3:
            yield piece


def main():
    topo = json.load(open(sys.argv[1]))
    arcs = arcs_of(topo)
    print("# Natural Earth 1:110m land (public domain), from world-atlas 2.0.2")
    print("# land-110m.json; one ring a line: lon lat ... in 1/100 degree")
    for geometry in topo["objects"]["land"]["geometries"]:
        polygons = geometry["arcs"]
        if geometry["type"] == "Polygon":
            polygons = [polygons]
        for polygon in polygons:
            for indices in polygon:
                for piece in flat_rings(ring_of(arcs, indices)):
                    ring = []
                    for lon, lat in piece:
                        p = (round(lon * 100), round(lat * 100))
                        if not ring or ring[-1] != p:
                            ring.append(p)
                    if len(ring) >= 3:
                        print(" ".join(f"{x} {y}" for x, y in ring))


main()
