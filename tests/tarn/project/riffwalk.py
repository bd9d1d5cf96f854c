#!/usr/bin/env python3
"""An independent reader of .trn project files and .groove files.

Walks the 64-bit RIFF container (GUID ids, u64 sizes that count the 24-byte
header and the padding to 8), checks every chunk lies inside its parent,
that list types are known identifiers and that each payload begins with its
size word, then reads back the fields the test asks about.

  riffwalk.py trn FILE [--selection-end N] [--tracks N] [--markers N]
  riffwalk.py groove FILE --length N --points T0,T1,...
Exit status 0 when everything holds; the reason otherwise.
"""
import argparse
import struct
import sys
import uuid

RIFF = uuid.UUID("66666972-912E-11CF-A5D6-28DB04C10000")
LIST = uuid.UUID("7473696C-912F-11CF-A5D6-28DB04C10000")
PROJECT_FORM = uuid.UUID("EA1C076D-EFA3-4C78-9057-7F79EE252AAE")
GROOVE_FORM = uuid.UUID("50E41C1B-AF16-4E19-8CDB-A707237B7921")
GROOVE_HEADER = uuid.UUID("FB6EF04D-E1C9-4B6A-B1FB-2026CF76AFC3")
GROOVE_DATA = uuid.UUID("B2A0A152-055E-4475-86F1-5D78AF15A056")
GROOVE_TEXT = uuid.UUID("5D717FEB-92E1-4368-B8B5-27D0D6089116")

# The project file's identifiers with the size word each chunk's payload
# begins with (None: the payload has no size word of ours).
IDS = {
    "B28F2D5A-230F-11D2-86AF-00C04F8EDB8A": ("header", 144),
    "B28F2D5B-230F-11D2-86AF-00C04F8EDB8A": ("media list", None),
    "B28F2D5D-230F-11D2-86AF-00C04F8EDB8A": ("media", 20),
    "4D6C0747-2316-11D2-86B0-00C04F8EDB8A": ("track list", None),
    "4D6C0748-2316-11D2-86B0-00C04F8EDB8A": ("track", None),
    "4D6C0749-2316-11D2-86B0-00C04F8EDB8A": ("track record / event list", 64),
    "4D6C074A-2316-11D2-86B0-00C04F8EDB8A": ("event", None),
    "168D206A-2321-11D2-86B0-00C04F8EDB8A": ("event record", 72),
    "168D206E-2321-11D2-86B0-00C04F8EDB8A": ("old track list", None),
    "90020EF4-392D-11D2-86C7-00C04F8EDB8A": ("markers", None),
    "F726F900-CCF4-11D4-883A-00B0D0223D2B": ("regions", None),
    "90020EF5-392D-11D2-86C7-00C04F8EDB8A": ("command markers", None),
    "90020EF7-392D-11D2-86C7-00C04F8EDB8A": ("cd markers", None),
    "ABF76256-392D-11D2-86C7-00C04F8EDB8A": ("marker", 40),
    "925F94BC-525A-11D2-86DC-00C04F8EDB8A": ("summary list", None),
    "71234F1D-5257-11D2-86DC-00C04F8EDB8A": ("summary", 8),
    "220D2BE4-7FD3-11D2-8718-00C04F8EDB8A": ("mixer", None),
    "F1FF1C46-A61A-4BCC-BCF3-2477D138DB8A": ("mixer state", None),
    "72B8749D-14AB-4588-94A9-39343AEEF7CC": ("mixer graph", None),
    "220D2BE2-7FD3-11D2-8718-00C04F8EDB8A": ("mixer props", None),
    "84701B5D-6863-11D2-86FD-00C04F8EDB8A": ("envelope list", None),
    "84701B5B-6863-11D2-86FD-00C04F8EDB8A": ("envelope set", 72),
    "84701B5C-6863-11D2-86FD-00C04F8EDB8A": ("envelope", 72),
    "69D46C24-7F0B-11D2-8717-00C04F8EDB8A": ("effect list", None),
    "69D46C25-7F0B-11D2-8717-00C04F8EDB8A": ("effect", 8),
    "69D46C26-7F0B-11D2-8717-00C04F8EDB8A": ("track mixer list", None),
    "69D46C27-7F0B-11D2-8717-00C04F8EDB8A": ("track mixer", 972),
    "28E76120-C79B-49B0-B6EF-500CD23B0775": ("midi track", None),
    "23020C3E-1D54-44FC-AAB6-8330C9121F22": ("midi object", None),
    "28607CB9-588C-4846-A350-BEE76E303F5D": ("old midi list", None),
    "2C2F4307-A506-4C50-9500-9642730078A5": ("midi data 2", None),
    "D5E434A0-76B6-4D32-AB9A-4D8634931BE3": ("midi data 3", None),
    "88B438DC-B08E-48B6-9E5F-8F4F9D3FA2A6": ("midi data 0", None),
    "425F0FE3-C61C-42ED-82F5-2CACD1D666E2": ("midi data", None),
    "946739BE-391A-4384-8785-38BDA35F409A": ("tempo map", 20),
    "55165207-71F6-4E3E-83BE-9DEE9C5BA303": ("tempo events", 40),
    "F726F901-CCF4-11D4-883A-00B0D0223D2B": ("video", 64),
    "8E0A0C24-95A8-43FB-92CE-474CAD481B04": ("track markers", None),
    "5C538752-E345-4F78-83B8-551935B4C6F7": ("loop", 32),
    "6A4BE05C-08CB-40EE-AF32-4E53BB5EBA5D": ("stretch 1", None),
    "A3962E0E-6D9C-4337-8DF7-0F0CC7A8798E": ("stretch 1 item a", None),
    "4FCD564D-1EE2-4846-BF54-B8A099D26513": ("stretch 1 list a", None),
    "E5AB1242-3BD4-431E-9148-FB80C038EAEB": ("stretch 1 item b", None),
    "925E14B7-B3C8-42CA-A596-F63F4A3CFF81": ("stretch 1 list b", None),
    "54809EA5-9BB8-45CD-8D2B-3EF94586A8E0": ("groove pool", None),
    "50E41C1B-AF16-4E19-8CDB-A707237B7921": ("groove", 24),
    "6826B9AA-C3E7-41D8-8980-6C3524F3E443": ("groove regions", None),
    "4CB732A1-E404-490D-8806-EDE87D7D2C4F": ("groove region", 40),
    "B2A0A152-055E-4475-86F1-5D78AF15A056": ("stretch point", 64),
    "3AE34B75-F55E-44EC-A2F0-F4EB3C53AF7D": ("stretch mark", 24),
    "62574347-69A7-473A-A89E-D5B0FA7C9F7E": ("stretch 2", 28),
    "A7930FD9-7157-4221-A348-41FC5F08C347": ("stretch points", None),
    "BE162D17-4D62-482C-B80B-FCF30FA53B02": ("stretch marks", None),
    "A31E7934-C866-47B2-AE26-1541A2F457A1": ("old synth refs", None),
    "FC764998-0C4E-4E26-851A-D4546C082299": ("dls refs", None),
    "7FEDDDD9-B686-4603-803D-9AA54B16461C": ("dls ref", 1080),
    "4D9C952B-4C34-4266-95F5-19126B4420A8": ("track node", 12),
    "BB0BFBD0-C4AE-4604-8566-2B4BF9CCCBB5": ("folder node", 12),
    "6271EFF7-1C79-45B5-A06E-EB59467BCB28": ("tree children", None),
}
KNOWN = {uuid.UUID(k): v for k, v in IDS.items()}


class Bad(Exception):
    pass


def guid_at(data, at):
    return uuid.UUID(bytes_le=bytes(data[at:at + 16]))


def walk(data, start, end, depth, found):
    """Walks the chunks in [start, end); returns them as (id, type, payload start, length)."""
    at = start
    chunks = []
    while at + 24 <= end:
        cid = guid_at(data, at)
        (size,) = struct.unpack_from("<Q", data, at + 16)
        if size < 24 or size % 8:
            raise Bad(f"chunk {cid} at {at}: size {size} is not a padded size")
        if at + size > end:
            raise Bad(f"chunk {cid} at {at}: runs past its parent ({at + size} > {end})")
        payload = at + 24
        length = size - 24
        if cid == LIST:
            ltype = guid_at(data, payload)
            if ltype not in KNOWN:
                raise Bad(f"list at {at}: unknown type {ltype}")
            found.append(("list", ltype, depth))
            walk(data, payload + 16, at + size, depth + 1, found)
        else:
            if cid not in KNOWN:
                raise Bad(f"chunk at {at}: unknown id {cid}")
            name, word = KNOWN[cid]
            found.append(("chunk", cid, depth))
            if word is not None:
                (first,) = struct.unpack_from("<I", data, payload)
                if first != word:
                    raise Bad(f"{name} chunk at {at}: size word {first}, expected {word}")
            if cid in (uuid.UUID("BB0BFBD0-C4AE-4604-8566-2B4BF9CCCBB5"),):
                # A folder node: 12-byte header, 16-byte body, the name, then a nested list.
                (name_bytes,) = struct.unpack_from("<I", data, payload + 12 + 12)
                inner = payload + 28 + name_bytes
                if inner + 24 <= at + size:
                    walk(data, inner, at + size, depth + 1, found)
            chunks.append((cid, payload, length))
        at += size
    if at != end and end - at >= 8:
        raise Bad(f"{end - at} bytes left over at {at}")
    return chunks


def container(data, form):
    if len(data) < 40:
        raise Bad("shorter than the RIFF header")
    if guid_at(data, 0) != RIFF:
        raise Bad("not a 64-bit RIFF file")
    (size,) = struct.unpack_from("<Q", data, 16)
    if size != len(data):
        raise Bad(f"RIFF size {size} but the file has {len(data)} bytes")
    if guid_at(data, 24) != form:
        raise Bad(f"form {guid_at(data, 24)}, expected {form}")


def check_trn(data, args):
    container(data, PROJECT_FORM)
    found = []
    walk(data, 40, len(data), 0, found)
    header = uuid.UUID("B28F2D5A-230F-11D2-86AF-00C04F8EDB8A")
    if guid_at(data, 40) != header:
        raise Bad("the header chunk is not first")
    size, version = struct.unpack_from("<II", data, 64)
    if (size, version) != (144, 0x10005):
        raise Bad(f"header words {size:#x} {version:#x}")
    (sel_end,) = struct.unpack_from("<q", data, 64 + 88)
    if args.selection_end is not None and sel_end != args.selection_end:
        raise Bad(f"selection end {sel_end}, expected {args.selection_end}")
    tracks = sum(1 for kind, g, _ in found if kind == "list" and g == uuid.UUID("4D6C0748-2316-11D2-86B0-00C04F8EDB8A"))
    if args.tracks is not None and tracks != args.tracks:
        raise Bad(f"{tracks} track lists, expected {args.tracks}")
    markers = sum(1 for kind, g, _ in found if kind == "chunk" and g == uuid.UUID("ABF76256-392D-11D2-86C7-00C04F8EDB8A"))
    if args.markers is not None and markers != args.markers:
        raise Bad(f"{markers} marker chunks, expected {args.markers}")
    folders = max((d for kind, g, d in found if kind == "list" and g == uuid.UUID("6271EFF7-1C79-45B5-A06E-EB59467BCB28")), default=-1)
    if args.tree_depth is not None and folders != args.tree_depth:
        raise Bad(f"deepest track-tree list at depth {folders}, expected {args.tree_depth}")


def check_groove(data, args):
    container(data, GROOVE_FORM)
    chunks = walk_groove(data)
    hid, hpay, hlen = chunks[0]
    if hid != GROOVE_HEADER or hlen < 16:
        raise Bad("no 16-byte header chunk first")
    size, _, length, _second = struct.unpack_from("<IIII", data, hpay)
    if size != 16:
        raise Bad(f"header size word {size}")
    if length != args.length:
        raise Bad(f"length {length}, expected {args.length}")
    did, dpay, dlen = chunks[1]
    if did != GROOVE_DATA:
        raise Bad("no data chunk after the header")
    (n,) = struct.unpack_from("<I", data, dpay)
    if dlen + 24 != 24 + 4 + 32 * n + 4 and dlen != 4 + 32 * n:
        raise Bad(f"data chunk of {dlen} payload bytes for {n} points")
    (dsize,) = struct.unpack_from("<Q", data, dpay - 8)
    if dsize != 32 + 32 * n:
        raise Bad(f"data chunk size {dsize}, expected {32 + 32 * n}")
    ticks = []
    for i in range(n):
        rec = dpay + 4 + 32 * i
        rsize, rversion, tick = struct.unpack_from("<IiI", data, rec)
        if rsize != 32 or rversion != -100:
            raise Bad(f"point {i}: size {rsize} version {rversion}")
        ticks.append(tick)
    want = [int(t) for t in args.points.split(",")] if args.points else []
    if ticks != want:
        raise Bad(f"points {ticks}, expected {want}")
    for cid, _, _ in chunks[2:]:
        if cid != GROOVE_TEXT:
            raise Bad(f"unexpected chunk {cid}")


def walk_groove(data):
    at = 40
    chunks = []
    while at + 24 <= len(data):
        cid = guid_at(data, at)
        (size,) = struct.unpack_from("<Q", data, at + 16)
        if size < 24 or size % 8 or at + size > len(data):
            raise Bad(f"chunk {cid} at {at}: bad size {size}")
        chunks.append((cid, at + 24, size - 24))
        at += size
    if len(chunks) < 2:
        raise Bad("fewer than two chunks")
    return chunks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["trn", "groove"])
    parser.add_argument("file")
    parser.add_argument("--selection-end", type=int)
    parser.add_argument("--tracks", type=int)
    parser.add_argument("--markers", type=int)
    parser.add_argument("--tree-depth", type=int)
    parser.add_argument("--length", type=int)
    parser.add_argument("--points", default="")
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    try:
        (check_trn if args.kind == "trn" else check_groove)(data, args)
    except (Bad, struct.error) as e:
        print(f"{args.file}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
