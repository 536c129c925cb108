#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs, laid out from the wire and file formats
(byte by byte, archives by Python's zipfile), one folder per target:

    make_seeds.py OUT_FOLDER [SOURCE_ROOT]

Each seed is a valid input that takes its target past its first length checks."""
import io
import os
import shutil
import struct
import sys
import zipfile

MAGIC = 0x2F1F


def packet(kind, payload=b""):
    return struct.pack("<HHH", MAGIC, 6 + len(payload), kind) + payload


def room(text, size):
    data = text.encode("cp949") if isinstance(text, str) else text
    return data[:size].ljust(size, b"\0")


def archive(name, data, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        z.writestr(zipfile.ZipInfo(name, (2026, 12, 19, 5, 0, 0)), data, compress_type=method)
    return out.getvalue()


def file_table(entries):  # (name, folder, size)
    out = b""
    for name, folder, size in entries:
        n = room(name, 200).rstrip(b"\0")
        out += bytes([len(n)]) + n + struct.pack("<HB", folder, size >> 32) + struct.pack("<I", size & 0xFFFFFFFF)
    return out


def folder_table(entries):  # (name, parent)
    out = b""
    for name, parent in entries:
        n = room(name, 300).rstrip(b"\0")
        out += struct.pack("<H", len(n)) + n + struct.pack("<H", parent)
    return out


FILES = [("song.mp3", 0, 5000), ("clip.avi", 1, 2048), ("노래.mp3", 2, 1 << 33), ("readme", 0, 0)]
FOLDERS = [("music", 0xFFFF), ("video", 0), ("깊은폴더", 1)]


# ---- the central server ----
def login_accepted(user="tester01", balance=5000, partitions=2):
    return packet(128, room(user, 14) + b"\xee" * 132 + struct.pack("<QQQHH", balance, 300, 200, 0, partitions))


def server_list_page(count, sent=None, partition=0, continuation=0):
    entries = b""
    for i in range(count):
        entries += room("서버 %d" % i, 50) + room("owner%d" % i, 12) + struct.pack("<bbBBBBHI", 0, i % 5, 12, 19, 5, i, 10 + i, 3)
    return packet(133, struct.pack("<HHH", partition, count if sent is None else sent, continuation) + entries)


def search_targets(count, sent=None, partition=0):
    entries = b"".join(bytes([127, 0, 0, 1]) + struct.pack("<H", 7824 + i) for i in range(count))
    return packet(131, struct.pack("<HHH", partition, count if sent is None else sent, 0) + entries)


CENTRAL = {
    "accepted": login_accepted(),
    "rejected": packet(129, b"0"),
    "rejected_version": packet(129, b"7"),
    "mode_result": packet(130, struct.pack("<H", 1)),
    "targets": search_targets(3),
    "targets_full": search_targets(200),
    "credited": packet(132, struct.pack("<QI", 900, 4) + room("buyer", 14) + struct.pack("<I", 3)),
    "list_page": server_list_page(3),
    "list_page_full": server_list_page(50),
    "peer_address": packet(134, struct.pack("<H", 1) + room("peer", 14) + bytes([127, 0, 0, 1]) + struct.pack("<HH", 7824, 1)),
    "duplicate": packet(135),
    "balance": packet(136, struct.pack("<Q", 77)),
    "redirect": packet(144, bytes([127, 0, 0, 2]) + struct.pack("<H", 9000)),
    "mode_off": packet(209),
    "full": packet(240),
    "notice": packet(246, struct.pack("<H", 3) + b"\0" * 12 + "점검 안내입니다.".encode("cp949") + b"\0"),
    "probe": packet(208, struct.pack("<I", 0x12345678)),
}


# ---- the peer protocol ----
def search_request(start, word, ext=""):
    return packet(48, struct.pack("<H", start) + room(word, 128) + room(ext, 6))


def file_request(name, item, size, resume=0, speed=0, requester="buyer", owner="pindo"):
    return packet(49, room(requester, 14) + room(owner, 14) + room(name, 128) + struct.pack("<HHQQ", item, speed, size, resume))


def ack(count, size=1024, speed=0):
    return packet(50, struct.pack("<HHH", count, size, speed))


def table_request(kind, mode):
    return packet(kind, struct.pack("<H", mode))


def hits(names, next_index=0xFFFF, adult=0, owner="owner"):
    if not names:
        return packet(160, struct.pack("<HHH", 0, next_index, adult))
    body = b"".join(room(n, 128) + struct.pack("<QH", 1000 + i, i) for i, n in enumerate(names))
    return packet(160, struct.pack("<HHH", len(names), next_index, adult) + room(owner, 14) + body)


def refusal(code):
    return packet(161, struct.pack("<I", code))


def file_data(data):
    return packet(162, struct.pack("<H", len(data)) + data.ljust(1024, b"\0"))


def stats(files, folders, file_size, folder_size):
    return packet(164, struct.pack("<IIII", files, folders, file_size, folder_size))


def pieces(kind, table):
    out = []
    for at in range(0, len(table) + 1, 1024):
        chunk = table[at:at + 1024]
        out.append(packet(kind, struct.pack("<HI", len(chunk), at) + chunk.ljust(1024, b"\0")))
        if len(chunk) < 1024:
            break
    return out


PASS_END = packet(0)  # the asking side's target: ends a dispatch pass


def seeds():
    s = {}
    # central_link: a starting-state byte, then what the server sends.
    s["central_link"] = {
        "login": b"\x00" + CENTRAL["accepted"] + server_list_page(3, partition=0) + CENTRAL["balance"],
        "online": b"\x48" + b"".join(CENTRAL[k] for k in ("targets", "credited", "peer_address", "mode_result",
                                                           "notice", "mode_off", "redirect")),
        "pages": b"\x58" + CENTRAL["accepted"] + server_list_page(50) + server_list_page(7, partition=1)
        + search_targets(200) + search_targets(5, partition=1),
        "browse": b"\x80" + CENTRAL["peer_address"] + packet(134, struct.pack("<H", 1) + room("peer", 14) + b"\0" * 8)
        + CENTRAL["mode_off"] + CENTRAL["mode_result"] + packet(130, struct.pack("<H", 0)),
        "ends": b"\x04" + CENTRAL["duplicate"] + CENTRAL["full"] + CENTRAL["rejected"] + packet(241) + packet(999),
    }
    s["central_packets"] = dict(CENTRAL)
    # peer_packets: table size, close flag, a stream of every kind.
    stream = (search_request(0, "song") + file_request("song.mp3", 0, 5000) + ack(62) + packet(51) + packet(52)
              + table_request(53, 0) + table_request(54, 1) + hits(["a.mp3", "b.avi"], 10) + hits([])
              + refusal(2) + file_data(b"x" * 1024) + file_data(b"end") + packet(163) + stats(4, 3, 100, 60)
              + pieces(165, b"t" * 1500)[0] + pieces(166, b"f" * 60)[0] + packet(241) + packet(247))
    s["peer_packets"] = {"all": struct.pack("<IB", 2000, 0) + stream, "closed": struct.pack("<IB", 60, 1) + stream[:300]}
    # asking_side: mode, file name, file size, then the peer's packets.
    folders_zip = archive("folders.dat", folder_table(FOLDERS))
    files_zip = archive("files.dat", file_table(FILES))
    big_files = file_table([("file%04d.mp3" % i, i % 3, i * 1000) for i in range(200)])
    big_zip = archive("files.dat", big_files, zipfile.ZIP_STORED)
    data = bytes((i * 7) % 251 for i in range(3000))
    s["asking_side"] = {
        "search": b"\x00" + b"name\0" + struct.pack("<I", 0) + hits(["hit%d.mp3" % i for i in range(10)], 10)
        + PASS_END + hits(["hit10.mp3", "노래.mp3"]),
        "search_empty": b"\x00" + b"\0" + struct.pack("<I", 0) + hits([]) + refusal(0xFFFFFF),
        "browse": b"\x01" + b"\0" + struct.pack("<I", 0) + stats(len(FILES), len(FOLDERS), len(files_zip), len(folders_zip))
        + PASS_END + b"".join(pieces(166, folders_zip)) + PASS_END + b"".join(pieces(165, files_zip)),
        "browse_big": b"\x01" + b"\0" + struct.pack("<I", 0) + stats(200, 3, len(big_zip), len(folders_zip))
        + PASS_END + b"".join(pieces(166, folders_zip)) + PASS_END
        + PASS_END.join(pieces(165, big_zip)),
        "download": b"\x02" + b"file.bin\0" + struct.pack("<I", len(data))
        + file_data(data[:1024]) + file_data(data[1024:2048]) + PASS_END + file_data(data[2048:]) + packet(163),
        "refused": b"\x02" + "노래.mp3".encode("cp949") + b"\0" + struct.pack("<I", 10) + refusal(2),
        "stopped": b"\x02" + b"a.txt\0" + struct.pack("<I", 5000) + refusal(0x1000000) + packet(163),
        # A peer that sends the transport's "connected" and "closed" after the last chunk.
        "forged": b"\x02" + b"file.bin\0" + struct.pack("<I", 1500) + file_data(data[:1024])
        + file_data(data[1024:1500]) + packet(247) + PASS_END + packet(247) + packet(241) + file_data(data[:1024]),
    }
    # personal_server: settings byte, then (slot, packet) requests; 0xFF ends a pass.
    def on(slot, *packets):
        return b"".join(bytes([slot]) + p for p in packets)
    end = b"\xff"
    s["personal_server"] = {
        "search": b"\x03" + on(0, search_request(0, "MP3")) + end + on(1, search_request(10, "s", "mp3")),
        "tables": b"\x03" + on(0, packet(52)) + end + on(0, table_request(54, 0)) + end + on(0, table_request(54, 1))
        + end + on(0, table_request(53, 0)) + end + on(0, packet(51)),
        "upload": b"\x03" + on(0, file_request("song.mp3", 0, 5000)) + end + on(0, ack(2)) + end + on(0, ack(3))
        + end + on(0, packet(51)),
        "uploads": b"\x01" + on(0, file_request("clip.avi", 1, 2048, 1024)) + on(1, file_request("deep.mp3", 2, 1500, 0, 2))
        + on(2, file_request("song.mp3", 3, 5000)) + end + on(0, ack(1)) + on(1, ack(1)) + end,
        "probe": b"\x13" + on(3, CENTRAL["probe"]) + end + on(0, packet(241)),
    }
    # received_tables: file count, folder count, mode, file part length, the two parts.
    def tables(mode, file_part, folder_part, files=len(FILES), folders=len(FOLDERS)):
        return struct.pack("<HHBI", files - 1, folders, mode, len(file_part)) + file_part + folder_part
    s["received_tables"] = {
        "archives": tables(0, files_zip, folders_zip),
        "stored": tables(0, archive("f", file_table(FILES), zipfile.ZIP_STORED), archive("d", folder_table(FOLDERS), zipfile.ZIP_STORED)),
        "raw": tables(1, file_table(FILES), folder_table(FOLDERS)),
        "raw_select": tables(3, file_table(FILES), folder_table(FOLDERS)),
        "no_folders": tables(0, files_zip, archive("d", b""), folders=0),
    }
    # zip_unpack: packages.
    pkg = io.BytesIO()
    with zipfile.ZipFile(pkg, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Pindo.exe", b"MZ" + bytes(range(256)) * 8)
        z.writestr("data/", b"")
        z.writestr("data/words.txt", "단어\r\n".encode("cp949") * 20)
        z.writestr(zipfile.ZipInfo("sub\\inner.txt"), b"backslash")
    stored = io.BytesIO()
    with zipfile.ZipFile(stored, "w", zipfile.ZIP_STORED) as z:
        z.writestr("a.txt", b"hello")
        z.writestr("b/c.txt", b"")
    s["zip_unpack"] = {"package": pkg.getvalue(), "stored": stored.getvalue(), "one": files_zip}
    # updater_command_line and version_file.
    url = "http://127.0.0.1:18080/download/pindo.zip"
    s["updater_command_line"] = {
        "plain": ('"C:\\Pindo\\PDUpdate5.exe" %03d%s%03d%s' % (len(url), url, 3, "512")).encode(),
        "short": b'"PDUpdate.exe" 001x0017',
    }
    s["version_file"] = {
        "update": struct.pack("<H", 511) + ("512\r\n127.0.0.1\r\n%s" % url).encode(),
        "current": struct.pack("<H", 512) + b"512\r\n127.0.0.1\r\n" + url.encode() + b"\r\n",
        "maintenance": struct.pack("<H", 512) + b"018\r\n10.0.0.1\r\nx\r\n",
    }
    # word_filter: text length, the unscrambled text, queries.
    text = "bad\r\nworse word\r\n#성인\r\nadult\r\n야동\r\n#group2\r\nblocked\r\n".encode("cp949")
    s["word_filter"] = {
        "tables": struct.pack("<H", len(text)) + text + b"BAD query\0adult\0a bad worse word name\0" + "야 동".encode("cp949"),
        "forbidden_only": struct.pack("<H", 9) + b"one\r\ntwo\r" + b"ONE\0two\0",
    }
    # settings: size choice, the head, then records laid over the lists.
    head = struct.pack("<III", 1, 0, 3) + room("C:\\down", 260) + room("C:\\share", 260) + room("D:\\two", 260)
    head += room("", 260) + room("", 14) + room("id", 14) + room("pw", 14) + room("", 14)
    head += struct.pack("<IIIII", 1, 1, 0, 1, 0) + room("내 서버", 52) + struct.pack("<II", 2, 1)
    assert len(head) == 1188

    def record(state, uploader, sub, name, size):
        r = struct.pack("<H", state) + room(uploader, 14) + room(sub, 128) + room(name, 128)
        r += struct.pack("<QQIHHII", size, size // 2, 0x0100007F, 7824, 3, 0, 0)
        r += struct.pack("<QIHHII", 0, 0, 0, 0, 0, 0)
        assert len(r) == 328, len(r)
        return r
    downloads = record(3, "up", "", "song.mp3", 5000) + record(2, "peer", "음악", "노래.mp3", 1 << 20)
    lists = room("visited", 14) * 2 + room("", 14) * 18 + room("pal", 14) + room("buddy", 14)
    lists = lists[:len(downloads)].ljust(len(downloads), b"\0")
    s["settings"] = {"full": b"\x00" + head + downloads + lists, "head": b"\x01" + head, "old": b"\x02" + head + downloads + lists}
    # names: a choice byte, a name, a subfolder.
    s["names"] = {
        "plain": b"\x00song.mp3\0music\0",
        "korean": b"\x01" + "노래.mp3".encode("cp949") + b"\0" + "음악".encode("cp949") + b"\0",
        "nested": b"\x02data/sub/file.txt\0\0",
        "device": b"\x03CON.txt\0aux\0",
        "superscript": b"\x08COM\xc2\xb9.txt\0LPT\xa9\xf8\0",
        "letter case": b"\x00\xa3\xc1\xa5\xe1.txt\0\xa3\xe1\xa5\xc1.TXT\0",
        "undefined pair": b"\x00x\xfe\x61\0\xa2\xe8\0",
    }
    return s


def main():
    out = sys.argv[1]
    for target, inputs in seeds().items():
        folder = os.path.join(out, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in inputs.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    # The platform tests' archives (Info-ZIP and zipfile) seed the ZIP reader too.
    if len(sys.argv) > 2:
        fixtures = os.path.join(sys.argv[2], "tests", "platform", "data")
        for name in sorted(os.listdir(fixtures)):
            if name.endswith(".zip"):
                shutil.copy(os.path.join(fixtures, name), os.path.join(out, "zip_unpack", name))


if __name__ == "__main__":
    main()
