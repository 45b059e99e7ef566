"""Prints the version resource and the manifest of a Windows program, read
with Debian's pefile, in lines a test can take apart:

    fixed FileVersion 1.0.0.0
    fixed ProductVersion 1.0.0.0
    string <key><TAB><value>        one for each entry of the string table
    manifest                        then the manifest's text to the end

Usage: /usr/bin/python3 pe_resources.py PROGRAM.exe
"""
import sys

import pefile


def four_parts(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def main(path):
    image = pefile.PE(path)
    fixed = image.VS_FIXEDFILEINFO[0]
    print("fixed FileVersion", four_parts(fixed.FileVersionMS, fixed.FileVersionLS))
    print("fixed ProductVersion", four_parts(fixed.ProductVersionMS, fixed.ProductVersionLS))
    for info in image.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                for key, value in table.entries.items():
                    print(f"string {key.decode()}\t{value.decode()}")
    for kind in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    data = language.data.struct
                    print("manifest")
                    print(image.get_data(data.OffsetToData, data.Size).decode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
