"""A FAT12 floppy image opened for reading and patching by hand: the boot
sector's fields, the FAT and its chains, and the raw 32-byte directory
entries, so that a test can make the floppies that no tool makes (a name
starting with 05h, bytes from 80h up, a chain that loops) and read back
what DOS would read from them.

    img = Fat12(path)
    slot = img.find("DATA/P.DAT")           # byte offset of the first entry of that name
    img.patch(slot, name=b"CON        ")    # 11 raw name bytes
    img.set_fat(cluster, 0xFFF)             # in every FAT copy
    img.save()

Names given to find() and content() are DOS names (str, code page 437) with
"/" between levels, compared as DOS compares them (upper case, E5h for a
leading 05h); the levels above the last are the first directories of their
names.  Every
walk along a chain is bounded by the number of clusters on the disk, so a
looping chain ends.
"""

import struct

ATTR_LONG_NAME = 0x0F
ATTR_VOLUME = 0x08
ATTR_DIRECTORY = 0x10


def dos_name(raw):
    """The 11 name bytes of an entry as the name a directory search reports
    (bytes, "NAME.EXT"); a leading 05h stands for E5h."""
    if raw[:1] == b"\x05":
        raw = b"\xe5" + raw[1:]
    base, ext = raw[:8].rstrip(b" "), raw[8:11].rstrip(b" ")
    return base + (b"." + ext if ext else b"")


def raw_name(name):
    """"NAME.EXT" (str or bytes) as the 11 bytes of an entry, blank-padded."""
    if isinstance(name, str):
        name = name.encode("cp437")
    base, _, ext = name.partition(b".")
    return base.ljust(8, b" ")[:8] + ext.ljust(3, b" ")[:3]


def _upper(name):
    return bytes(b - 32 if 0x61 <= b <= 0x7A else b for b in name)


class Fat12:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.disk = bytearray(f.read())
        d = self.disk
        (self.bps, self.spc, self.reserved, self.fats, self.roots, total16, _media,
         self.spf) = struct.unpack_from("<HBHBHHBH", d, 11)
        self.total = total16 or struct.unpack_from("<I", d, 32)[0]
        self.fat_at = self.reserved * self.bps
        self.root_at = self.fat_at + self.fats * self.spf * self.bps
        self.data_at = self.root_at + self.roots * 32
        self.cluster_bytes = self.spc * self.bps
        first_data_sector = self.data_at // self.bps
        # Clusters 2 .. last_cluster hold data.
        self.last_cluster = 1 + (self.total - first_data_sector) // self.spc

    def save(self):
        with open(self.path, "wb") as f:
            f.write(self.disk)

    # ---- the FAT ---------------------------------------------------------

    def fat(self, c):
        v = struct.unpack_from("<H", self.disk, self.fat_at + c + c // 2)[0]
        return v >> 4 if c & 1 else v & 0xFFF

    def set_fat(self, c, value):
        for copy in range(self.fats):
            at = self.fat_at + copy * self.spf * self.bps + c + c // 2
            v = struct.unpack_from("<H", self.disk, at)[0]
            v = (v & 0x000F) | (value << 4) if c & 1 else (v & 0xF000) | value
            struct.pack_into("<H", self.disk, at, v)

    def chain(self, first):
        """The clusters of a chain from `first`, up to its end mark, a value
        that is no data cluster (0, 1, past the disk) or a cluster met
        before."""
        out, seen, c = [], set(), first
        while 2 <= c <= self.last_cluster and c not in seen:
            out.append(c)
            seen.add(c)
            c = self.fat(c)
        return out

    def cluster_at(self, c):
        return self.data_at + (c - 2) * self.cluster_bytes

    # ---- directories -----------------------------------------------------

    def slots(self, directory=""):
        """Byte offsets of the 32-byte entries of a directory ("" the root,
        else a DOS path), in order, each cluster of the chain once."""
        if not directory:
            return list(range(self.root_at, self.data_at, 32))
        first = self.entry(self.find(directory, directory=True))["cluster"]
        return [self.cluster_at(c) + i for c in self.chain(first) for i in range(0, self.cluster_bytes, 32)]

    def entry(self, slot):
        d = self.disk
        return {"raw": bytes(d[slot:slot + 11]), "name": dos_name(d[slot:slot + 11]), "attr": d[slot + 11],
                "cluster": struct.unpack_from("<H", d, slot + 26)[0],
                "size": struct.unpack_from("<I", d, slot + 28)[0]}

    def entries(self, directory=""):
        """(slot, entry) for the live entries of a directory up to its end
        mark: deleted entries, long-name pieces and the volume label left
        out."""
        out = []
        for slot in self.slots(directory):
            first = self.disk[slot]
            if first == 0:
                break
            e = self.entry(slot)
            if first == 0xE5 or e["attr"] & 0x3F == ATTR_LONG_NAME or e["attr"] & ATTR_VOLUME:
                continue
            out.append((slot, e))
        return out

    def find(self, path, directory=False):
        """The slot of the first entry of that name, as DOS opens it; with
        directory set, of the first directory of that name."""
        *levels, last = path.split("/")
        where = "/".join(levels)
        want = _upper(last.encode("cp437"))
        for slot, e in self.entries(where):
            if _upper(e["name"]) == want and (not directory or e["attr"] & ATTR_DIRECTORY):
                return slot
        raise KeyError(f"{path} is not on {self.path}")

    def patch(self, slot, name=None, attr=None, cluster=None, size=None):
        if name is not None:
            assert len(name) == 11, name
            self.disk[slot:slot + 11] = name
        if attr is not None:
            self.disk[slot + 11] = attr
        if cluster is not None:
            struct.pack_into("<H", self.disk, slot + 26, cluster)
        if size is not None:
            struct.pack_into("<I", self.disk, slot + 28, size)

    def content(self, path):
        """The bytes the FAT gives the first entry of that name: its chain
        read to its size, shorter when the chain ends early.  None when there
        is no such file."""
        try:
            e = self.entry(self.find(path))
        except KeyError:
            return None
        if e["attr"] & ATTR_DIRECTORY:
            return None
        data = b"".join(bytes(self.disk[self.cluster_at(c):self.cluster_at(c) + self.cluster_bytes])
                        for c in self.chain(e["cluster"]))
        return data[:e["size"]]
