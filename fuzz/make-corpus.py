#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/ (small valid inputs, and
the usual hostile ones that must be refused cleanly, one file each) and its dictionary into
fuzz/dict/<target>.dict. Run it again after changing a target's input format; the files are kept
in the tree."""
import base64
import json
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def gbk(text):
    return text.encode("gbk")


def json_parse():
    put("json_parse", "object", '{"result":true,"name":"米沃","list":[1,-2.5e3,null,false,{"a":"\\u00e9\\n"}]}')
    put("json_parse", "array", '[[], {}, [[1]], "x\\"y", 18446744073709551615, -9223372036854775808]')
    put("json_parse", "scalar", ' 12.5e-3 ')
    put("json_parse", "trailing", '\ufeff  {"a":"}"} and then {"b":2}')
    put("json_parse", "surrogates", '"\\ud83c\\udfae \\u7c73"')


def box_link():
    def link(fields, upper=False, slash=False):
        prefix = "MVGB://" if upper else "mvgb://"
        return prefix + base64.b64encode(gbk("|".join(fields))).decode() + ("/" if slash else "")
    put("box_link", "bare", link(["123", "仙境传说", "http://127.0.0.1:8764/files/a.zip"]))
    put("box_link", "switches", "-min\0" + link(["7", "游戏", ""], upper=True, slash=True))
    put("box_link", "url-next", "-url\0" + link(["abc", "name", "http://h/x"]) + "\0/regserver")
    put("box_link", "url-colon", "/URL:" + link(["1", "a", "b", "c"]))


def page_request():
    def request(obj):
        return json.dumps(obj, ensure_ascii=False).encode("utf-16-le")
    put("page_request", "download-task", request({"apiName": "DownloadTask", "shareName": "nixo.5"}))
    put("page_request", "open-tab", request({"apiName": "OpenTab", "title": "标题", "url": "http://a/b",
                                             "type": "FlashGame", "tabId": 7}))
    put("page_request", "open-tab-text-id", request({"apiName": "opentab", "tabId": "12", "url": "http://c/"}))
    put("page_request", "open-tab-huge-id", request({"apiName": "OpenTab", "tabId": 1e300}))
    put("page_request", "db-changed", request({"apiName": "DbChanged"}))
    put("page_request", "unknown", request({"apiName": "Nothing", "x": [1, 2]}))
    # Nested far past the parse limit (once crashed the OpenTab handler).
    deep = "[" * 100000 + "]" * 100000
    put("page_request", "deep-url", ('{"apiName":"OpenTab","url":' + deep + "}").encode("utf-16-le"))


def account_reply():
    put("account_reply", "login", gbk('{"result":true,"sKey":"k9","Uid":1024,"UserClass":3,"Points":"150",'
                                      '"NextExp":200.7,"UserSetting":"设置","sdate":1700000000}'))
    put("account_reply", "refused", gbk('{"result":0,"reason":"密码错误"}'))
    put("account_reply", "pre-login", gbk('{"sdate":1700000000,"Upas":"a1b2c3d4"} trailing text'))
    put("account_reply", "report", gbk('{"result":1,"RowId":77}'))
    # Nested far past the parse limit (once crashed writing the reason back).
    put("account_reply", "deep-reason", '{"result":false,"reason":' + "[" * 100000 + "]" * 100000 + "}")


def cookie_merge():
    put("cookie_merge", "replace", "A=1; path=/; \0A=2; path=/")
    put("cookie_merge", "quoted", 'ASPSESSION=abc; \0"B=two words"; C=3;HttpOnly')
    put("cookie_merge", "first", "\0session=xyz; expires=Wed, 01 Jan 2031 00:00:00 GMT; path=/")


def run_game_ini():
    text = ("[other]\r\nAppTitle=not this\r\n[Setup]\r\nSoftId=0x2A\r\nAppTitle = \"仙境传说\"\r\n"
            "Ename=Legend\r\nStarEndPath=bin\r\nAppName=bin\\game.exe\r\nAppProgramArg=-window\r\n"
            "RUNCommand=bin\\run.sh\r\n[setup]\r\nAppTitle=second section\r\n")
    put("run_game_ini", "ansi", gbk(text))
    put("run_game_ini", "utf8-bom", b"\xef\xbb\xbf" + text.encode("utf-8"))
    put("run_game_ini", "utf16le-bom", b"\xff\xfe" + text.encode("utf-16-le"))
    put("run_game_ini", "utf16be-bom", b"\xfe\xff" + text.encode("utf-16-be"))
    put("run_game_ini", "minimal", "[setup]\nSoftId=$FFFFFFFF\nAppName='a.exe'\n")


def config_file():
    config = {"Settings": {"GamesPath": "/home/u/MvGameBox/Games/", "AutoInstall": True,
                           "SpeedLimit": {"Mode": 2, "Down": 512, "Up": 10.5}},
              "Accout": {"UserName": "玩家", "Password": "", "AutoLogin": False}}
    text = json.dumps(config, indent=2, ensure_ascii=True)
    put("config_file", "ascii", text)
    put("config_file", "utf16le-bom", b"\xff\xfe" + json.dumps(config, ensure_ascii=False).encode("utf-16-le"))
    put("config_file", "empty-object", "{}")


def progress_file():
    put("progress_file", "parts", json.dumps({"url": "http://127.0.0.1:8764/files/a.zip", "etag": "\"abc\"",
                                              "lastModified": "Wed, 01 Jan 2031 00:00:00 GMT", "total": 100,
                                              "segments": [[0, 40, 50], [50, 60, 100]]}))
    # A size beyond 64 bits parses as floating point (its conversion once overflowed).
    put("progress_file", "huge-total", '{"url":"http://h/x","etag":"\\"e\\"","total":-92233720368547758073,'
                                       '"segments":[[0,12345,-1]]}')
    put("progress_file", "unknown-size", json.dumps({"url": "http://h/x", "etag": "W/\"weak\"", "lastModified": "",
                                                     "total": -1, "segments": [[0, 12345, -1]]}))


# The archive target reads its input with libFuzzer's FuzzedDataProvider: strings from the front
# (a backslash doubles itself; a backslash and any other byte end the string), choices from the
# back (one byte each, the first choice in the last byte).
ZIP, SEVEN_ZIP, RAR = 0, 1, 2


def archive(format, stored, utf8_names, entries):
    front = bytearray()
    back = [format, int(stored), int(utf8_names)]
    kinds = {"file": 0, "dir": 1, "symlink": 2, "hardlink": 3}

    def string(text):
        data = text if isinstance(text, bytes) else text.encode("utf-8")
        front.extend(data.replace(b"\\", b"\\\\") + b"\\E")

    for kind, name, extra in entries:
        back.append(kinds[kind])
        string(name)
        if kind in ("symlink", "hardlink", "file"):
            string(extra)
    return bytes(front) + bytes(reversed(back))


def archive_extract():
    game = [("file", "RunGame.ini", "[setup]\r\nSoftId=1\r\nAppName=bin\\game.sh\r\n"),
            ("dir", "bin/", None), ("file", "bin/game.sh", "#!/bin/sh\necho 米沃\n"),
            ("symlink", "bin/run", "game.sh"), ("dir", "数据/存档/", None),
            ("symlink", "数据/bin", "../bin")]
    put("archive_extract", "zip-game", archive(ZIP, False, True, game))
    # Names as a Windows packer in the ANSI code page writes them.
    put("archive_extract", "zip-game-ansi", archive(ZIP, True, False, [(k, gbk(n), x) for k, n, x in game]))
    put("archive_extract", "7z-game", archive(SEVEN_ZIP, True, True, game))
    put("archive_extract", "rar-game-ansi", archive(RAR, True, False, [(k, gbk(n), x) for k, n, x in game]))
    hostile = [("file", "../escape.txt", "x"), ("file", "sub/../../escape.txt", "x"),
               ("file", "/outer0/absolute.txt", "x"), ("hardlink", "h", "../victim.txt"),
               ("symlink", "out", "../.."), ("file", "out/through.txt", "x"),
               ("symlink", "abs", "/outer0"), ("file", "abs/through.txt", "x"),
               ("symlink", "sub/up", "../sub/inside.txt"), ("file", "sub/inside.txt", "inside")]
    put("archive_extract", "zip-hostile", archive(ZIP, True, True, hostile))
    put("archive_extract", "7z-hostile", archive(SEVEN_ZIP, False, False, hostile))
    put("archive_extract", "rar-hostile", archive(RAR, True, False, hostile))
    # A link whose text reads as inside but leads out through an earlier link.
    chain = [("dir", "d/", None), ("symlink", "d/up", ".."), ("symlink", "d/up2", "up/..")]
    put("archive_extract", "link-chain-zip", archive(ZIP, True, True, chain))
    put("archive_extract", "link-chain-7z", archive(SEVEN_ZIP, True, True, chain))


# Dictionaries: tokens libFuzzer splices into inputs, for what coverage alone finds slowly (member
# names, numbers at the ends of their ranges, byte-order marks).
DICT = os.path.join(HERE, "dict")
JSON_TOKENS = ["{", "}", "[", "]", ":", ",", '"', "true", "false", "null", "-0", "0.5", "1e300", "-1e300",
               "1e999", "4294967296", "2147483648", "9223372036854775807", "9223372036854775808",
               "18446744073709551615", "-9223372036854775809", "\\u0000", "\\ud800", "\\udc00", "\\",
               "\ufeff"]


def icon_bitmap(side, bits, seed=0x40):
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<I", seed << 8 | i) for i in range(1 << bits)) if bits <= 8 else b""
    image_row, mask_row = (side * bits + 31) // 32 * 4, (side + 31) // 32 * 4
    return header + palette + bytes([seed]) * (image_row * side) + bytes(mask_row * side)


def program_file(is64, icons, groups):
    """A PE file with one section holding the resource tree (types 3 and 14, one language each):
    icons are (id, bytes), groups (id, [(width, height, bits, icon id)])."""
    rva, file_offset = 0x1000, 0x200
    types = {}
    if icons:
        types[3] = icons
    if groups:
        types[14] = [(gid, struct.pack("<HHH", 0, 1, len(entries)) + b"".join(
            struct.pack("<BBBBHHIH", w % 256, h % 256, 0, 0, 1, bits, 0, icon) for w, h, bits, icon in entries))
            for gid, entries in groups]
    items = [(t, rid, data) for t in sorted(types) for rid, data in types[t]]
    root = 16 + 8 * len(types)
    type_dirs = sum(16 + 8 * len(types[t]) for t in types)
    lang_at = root + type_dirs
    entries_at = lang_at + 24 * len(items)
    tree = bytearray(entries_at + 16 * len(items))
    struct.pack_into("<H", tree, 14, len(types))
    data_at, at, index = len(tree), root, 0
    for n, t in enumerate(sorted(types)):
        struct.pack_into("<II", tree, 16 + 8 * n, t, 0x80000000 | at)
        struct.pack_into("<H", tree, at + 14, len(types[t]))
        for i, (rid, data) in enumerate(types[t]):
            lang, entry = lang_at + 24 * index, entries_at + 16 * index
            struct.pack_into("<II", tree, at + 16 + 8 * i, rid, 0x80000000 | lang)
            struct.pack_into("<HII", tree, lang + 14, 1, 0x409, entry)
            struct.pack_into("<II", tree, entry, rva + data_at, len(data))
            tree += data + bytes(-len(data) % 4)
            data_at = len(tree)
            index += 1
        at += 16 + 8 * len(types[t])
    optional_size = 240 if is64 else 224
    pe = bytearray(0x40)
    pe[0:2] = b"MZ"
    struct.pack_into("<I", pe, 0x3C, 0x40)
    pe += b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664 if is64 else 0x14C, 1, 0, 0, 0, optional_size, 0)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20B if is64 else 0x10B)
    directories = 108 if is64 else 92
    struct.pack_into("<IIIIIII", optional, directories, 16, 0, 0, 0, 0, rva, len(tree))
    pe += optional
    pe += b".rsrc\0\0\0" + struct.pack("<IIIIIIHHI", len(tree), rva, len(tree), file_offset, 0, 0, 0, 0, 0)
    pe += bytes(file_offset - len(pe))
    return bytes(pe + tree)


def pe_icon():
    put("pe_icon", "48x8-32x32", program_file(False, [(1, icon_bitmap(32, 32)), (2, icon_bitmap(48, 8))],
                                               [(1, [(32, 32, 32, 1), (48, 48, 8, 2)])]))
    put("pe_icon", "64bit-two-groups", program_file(True, [(1, icon_bitmap(16, 4)), (2, icon_bitmap(32, 24))],
                                                     [(1, [(16, 16, 4, 1)]), (2, [(32, 32, 24, 2)])]))
    png = b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR" + struct.pack(">II", 256, 256) + b"\x08\x06\0\0\0" + bytes(4)
    put("pe_icon", "png-entry", program_file(False, [(1, png), (2, icon_bitmap(16, 32))],
                                              [(1, [(0, 0, 32, 1), (16, 16, 32, 2)])]))
    put("pe_icon", "missing-icon", program_file(False, [(1, icon_bitmap(16, 8))], [(1, [(16, 16, 8, 1), (32, 32, 8, 9)])]))
    put("pe_icon", "no-resources", program_file(False, [], []))
    put("pe_icon", "truncated", program_file(False, [(1, icon_bitmap(48, 32))], [(1, [(48, 48, 32, 1)])])[:0x260])


def dictionary(target, tokens, encoding="utf-8"):
    os.makedirs(DICT, exist_ok=True)
    with open(os.path.join(DICT, target + ".dict"), "w") as f:
        for token in tokens:
            data = token if isinstance(token, bytes) else token.encode(encoding)
            f.write('"' + "".join(chr(b) if 32 <= b < 127 and b not in (34, 92) else "\\x%02X" % b
                                  for b in data) + '"\n')


def dictionaries():
    quoted = lambda names: ['"%s"' % n for n in names]
    dictionary("json_parse", JSON_TOKENS)
    dictionary("account_reply", JSON_TOKENS + quoted(["result", "reason", "sKey", "Uid", "UserClass", "Points",
                                                      "NextExp", "UserSetting", "sdate", "Upas", "RowId"]))
    dictionary("progress_file", JSON_TOKENS + quoted(["url", "etag", "lastModified", "total", "segments", "W/"]))
    dictionary("config_file", JSON_TOKENS + quoted(["Settings", "GamesPath", "DownloadsPath", "AutoInstall",
                                                    "DeleteConfirm", "InstalledTip", "SpeedLimit", "Mode", "Down",
                                                    "Up", "Accout", "UserName", "Password", "AutoLogin"])
               + [b"\xff\xfe"])
    dictionary("page_request", JSON_TOKENS + quoted(["apiName", "shareName", "DownloadTask", "OpenTab", "DbChanged",
                                                     "tabId", "url", "title", "type", "nixo.1"]), "utf-16-le")
    dictionary("run_game_ini", ["[setup]", "[", "]", "=", "\r\n", "\n", "\\", '"', "'", "0x", "$", "-",
                                "SoftId", "AppTitle", "Ename", "StarEndPath", "AppName", "AppProgramArg",
                                "RUNCommand", "FFFFFFFF", "4294967296", "2147483648",
                                b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff", b"\x00"])
    dictionary("cookie_merge", [";", "=", '"', '""', " ", "\t", "path=/", "expires=", b"\x00"])
    dictionary("box_link", ["mvgb://", "MVGB://", "-url", "/url:", "-min", "/regserver", "=", "|", b"\x00"])
    dictionary("pe_icon", [b"MZ", b"PE\0\0", b"\x0b\x01", b"\x0b\x02", b".rsrc", b"\x89PNG\r\n\x1a\n", b"IHDR",
                           b"\x28\0\0\0", b"\0\0\0\x80", b"\xff\xff\xff\x7f", b"\x03\0", b"\x0e\0"])
    dictionary("archive_extract", ["..", "../", "/", "./", "victim.txt", "outer0", "target", "\\E", "\\\\"])


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    shutil.rmtree(DICT, ignore_errors=True)
    for make in (json_parse, box_link, page_request, account_reply, cookie_merge, run_game_ini,
                 config_file, progress_file, archive_extract, pe_icon, dictionaries):
        make()
