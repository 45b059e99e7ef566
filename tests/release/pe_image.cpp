/*
 * Turns the bytes of a PE32+ executable into an Image, or into a sentence saying what did not fit.
 * ReadImage goes through the headers in file order and builds the section list first, because the
 * import directory and the resources are given by addresses that AtRva can translate only with
 * that list. All reading goes through Region, whose bounds check throws Malformed, so the parsing
 * functions return no error codes and a failure at any depth abandons the whole image. Read
 * catches that exception at the edge, and ReadFile adds loading the bytes. Regions are views on
 * the caller's bytes, while the finished Image holds copies and may outlive them.
 */
#include "release/pe_image.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

namespace PeImage {
namespace {

// Where things are in the file, after the PE/COFF format's own layout. All
// numbers in the file are little-endian.
constexpr std::uint16_t DosSignature = 0x5A4D;  // "MZ"
constexpr std::uint64_t DosNewHeaderOffset = 0x3C;
constexpr std::uint32_t PeSignature = 0x00004550;  // "PE\0\0"

constexpr std::uint64_t CoffHeaderSize = 20;
constexpr std::uint64_t CoffMachine = 0;
constexpr std::uint64_t CoffNumberOfSections = 2;
constexpr std::uint64_t CoffTimeDateStamp = 4;
constexpr std::uint64_t CoffPointerToSymbolTable = 8;
constexpr std::uint64_t CoffNumberOfSymbols = 12;
constexpr std::uint64_t CoffSizeOfOptionalHeader = 16;
// Used to step over the symbol table, whose entries are never read themselves, to the string table
// behind it.
constexpr std::uint64_t SymbolSize = 18;

constexpr std::uint16_t Pe32PlusMagic = 0x020B;
constexpr std::uint64_t OptionalSubsystem = 68;
constexpr std::uint64_t OptionalDllCharacteristics = 70;
// This offset and the next hold for the PE32+ layout alone; the 32-bit header places both fields
// earlier. ReadImage therefore checks the magic number before it uses them.
constexpr std::uint64_t OptionalNumberOfRvaAndSizes = 108;
constexpr std::uint64_t OptionalDataDirectories = 112;
constexpr std::uint64_t DataDirectorySize = 8;
constexpr std::uint32_t ImportDirectoryIndex = 1;
constexpr std::uint32_t ResourceDirectoryIndex = 2;
constexpr std::uint32_t DebugDirectoryIndex = 6;

constexpr std::uint64_t SectionHeaderSize = 40;
constexpr std::uint64_t SectionNameSize = 8;
constexpr std::uint64_t SectionVirtualSize = 8;
constexpr std::uint64_t SectionVirtualAddress = 12;
constexpr std::uint64_t SectionSizeOfRawData = 16;
constexpr std::uint64_t SectionPointerToRawData = 20;

constexpr std::uint64_t ImportDescriptorSize = 20;
constexpr std::uint64_t ImportDescriptorName = 12;

constexpr std::uint64_t ResourceTableHeaderSize = 16;
constexpr std::uint64_t ResourceTableNamedEntries = 12;
constexpr std::uint64_t ResourceTableIdEntries = 14;
constexpr std::uint64_t ResourceEntrySize = 8;
constexpr std::uint64_t ResourceDataEntrySize = 16;
constexpr std::uint32_t ResourceHighBit = 0x80000000;  // a name, or a subdirectory
constexpr std::uint32_t ResourceTypeVersion = 16;
constexpr std::uint32_t ResourceTypeManifest = 24;

// A version block: length, value length, type (1 for text), then the key.
constexpr std::uint64_t VersionBlockHeaderSize = 6;
constexpr std::uint16_t VersionBlockText = 1;
constexpr std::uint32_t FixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint64_t FixedFileInfoSize = 52;
constexpr std::uint64_t FixedFileVersionMs = 8;
constexpr std::uint64_t FixedFileVersionLs = 12;
constexpr std::uint64_t FixedProductVersionMs = 16;
constexpr std::uint64_t FixedProductVersionLs = 20;

// Thrown on the first thing that does not fit; Read turns it into Problem.
struct Malformed {
    std::string Problem;
};

// Gives 60 as "0x3c". A 64-bit value has at most 16 hex digits, so the buffer cannot be too short,
// and to_chars writes no NUL, which is why the string is cut at the returned end.
std::string Hex(std::uint64_t Value) {
    std::array<char, 20> Digits{};
    const auto End = std::to_chars(Digits.data(), Digits.data() + Digits.size(), Value, 16).ptr;
    return "0x" + std::string(Digits.data(), End);
}

// A named window on the file's bytes. Every read is checked against the
// window, so a bad offset ends the reading with the window's name instead
// of touching memory outside the file.
class Region {
public:
    // Holds a view, not a copy: the bytes must outlive this region and every region cut from it.
    // The name is owned and serves the error messages.
    Region(std::span<const unsigned char> Window, std::string WindowName)
        : Bytes(Window), Name(std::move(WindowName)) {}

    std::uint64_t Size() const { return Bytes.size(); }
    std::span<const unsigned char> Data() const { return Bytes; }

    // The check has to come before subspan, which is undefined for a range outside the span. A
    // part's offsets start again at 0, and later reads are held to the part, not to the window it
    // came from.
    Region Part(std::uint64_t Offset, std::uint64_t Count, std::string PartName) const {
        Check(Offset, Count, PartName);
        return Region(Bytes.subspan(Offset, Count), std::move(PartName));
    }

    // An offset equal to the size is accepted and gives an empty region; the first U16 or U32 on
    // that region then throws.
    Region From(std::uint64_t Offset, std::string PartName) const {
        Check(Offset, 0, PartName);
        return Region(Bytes.subspan(Offset), std::move(PartName));
    }

    std::uint16_t U16(std::uint64_t Offset) const {
        Check(Offset, 2, Name);
        // The low byte comes first: 4D 5A reads as 0x5A4D. The shift binds tighter than the
        // bitwise or.
        return static_cast<std::uint16_t>(Bytes[Offset] | Bytes[Offset + 1] << 8);
    }

    std::uint32_t U32(std::uint64_t Offset) const {
        // Two checked halves, low one first. The cast keeps the shift unsigned; without it the
        // upper half would be promoted to int, and 0x8000 or more would reach the sign bit.
        return U16(Offset) | static_cast<std::uint32_t>(U16(Offset + 2)) << 16;
    }

    bool IsAllZero() const {
        return std::all_of(Bytes.begin(), Bytes.end(), [](unsigned char Byte) { return Byte == 0; });
    }

    // The bytes from Offset up to a NUL, which must come before the end.
    std::string TerminatedString(std::uint64_t Offset) const {
        // Offset may equal the size here; the search then finds nothing and the missing NUL is
        // reported below.
        Check(Offset, 0, Name);
        const auto Start = Bytes.begin() + static_cast<std::ptrdiff_t>(Offset);
        const auto Nul = std::find(Start, Bytes.end(), 0);
        if (Nul == Bytes.end()) {
            throw Malformed{Name + ": string at " + Hex(Offset) + " has no terminating NUL"};
        }
        return std::string(Start, Nul);
    }

    // UTF-16 units from Offset up to a NUL unit or the end; the NUL is not
    // included.
    std::u16string Utf16Until(std::uint64_t Offset) const {
        std::u16string Text;
        // Stops before a lone last byte, and an offset at or past the end gives an empty string
        // instead of an error. ReadVersionBlock has to find out for itself whether a NUL was
        // there.
        for (std::uint64_t At = Offset; At + 2 <= Size(); At += 2) {
            const char16_t Unit = U16(At);
            if (Unit == 0) {
                break;
            }
            Text.push_back(Unit);
        }
        return Text;
    }

private:
    void Check(std::uint64_t Offset, std::uint64_t Count, const std::string& What) const {
        // Comparing Count with what is left avoids the sum Offset + Count, which could wrap around
        // for huge values. With 100 bytes, offset 96 and count 8, 8 is more than the remaining 4
        // and the check throws. The first test keeps the subtraction from going below zero.
        if (Offset > Size() || Count > Size() - Offset) {
            throw Malformed{What + ": " + std::to_string(Count) + " bytes at " + Hex(Offset) +
                            " run past the end of " + Name + " (" + std::to_string(Size()) + " bytes)"};
        }
    }

    std::span<const unsigned char> Bytes;
    std::string Name;
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
std::uint64_t AlignTo4(std::uint64_t Offset) { return (Offset + 3) & ~std::uint64_t{3}; }

std::string Utf8(std::u16string_view Text) {
    std::string Result;
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        char32_t CodePoint = Text[Index];
        const bool IsHigh = CodePoint >= 0xD800 && CodePoint <= 0xDBFF;
        const bool NextIsLow =
            Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 && Text[Index + 1] <= 0xDFFF;
        if (IsHigh && NextIsLow) {
            // Joins a surrogate pair and steps over its low half, so the loop does not meet it
            // again. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (Text[++Index] - 0xDC00);
        } else if (CodePoint >= 0xD800 && CodePoint <= 0xDFFF) {
            CodePoint = 0xFFFD;  // an unpaired surrogate
        }
        // The leading byte tells the length and each further byte carries six bits: 0xE9 becomes
        // C3 A9. Surrogates were joined or replaced above, so the three-byte branch never encodes
        // one.
        if (CodePoint < 0x80) {
            Result += static_cast<char>(CodePoint);
        } else if (CodePoint < 0x800) {
            Result += static_cast<char>(0xC0 | CodePoint >> 6);
            Result += static_cast<char>(0x80 | (CodePoint & 0x3F));
        } else if (CodePoint < 0x10000) {
            Result += static_cast<char>(0xE0 | CodePoint >> 12);
            Result += static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F));
            Result += static_cast<char>(0x80 | (CodePoint & 0x3F));
        } else {
            Result += static_cast<char>(0xF0 | CodePoint >> 18);
            Result += static_cast<char>(0x80 | (CodePoint >> 12 & 0x3F));
            Result += static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F));
            Result += static_cast<char>(0x80 | (CodePoint & 0x3F));
        }
    }
    return Result;
}

// ReadImage fills this by position, so the field order matters. The address comes before the
// virtual size here, while the section header in the file has them the other way round.
struct Section {
    std::string Name;
    std::uint32_t VirtualAddress = 0;
    std::uint32_t VirtualSize = 0;
    std::uint32_t RawSize = 0;
    std::uint32_t RawOffset = 0;
};

struct DataDirectory {
    std::uint32_t Rva = 0;
    std::uint32_t Size = 0;
    // Both fields zero means there is no such directory. ReadImage returns the same default value
    // for an index past the file's directory count.
    bool IsPresent() const { return Rva != 0 || Size != 0; }
};

// The file's bytes from Rva to the end of the section holding it, at least
// Count of them.
Region AtRva(const Region& File, const std::vector<Section>& Sections, std::uint32_t Rva, std::uint32_t Count,
             const std::string& What) {
    for (const Section& Candidate : Sections) {
        // Raw bytes past the virtual size are only padding.
        const std::uint64_t Length = Candidate.VirtualSize != 0
                                         ? std::min(Candidate.VirtualSize, Candidate.RawSize)
                                         : Candidate.RawSize;
        // The first comparison keeps the unsigned subtraction from wrapping. A section without
        // file data has Length 0 and matches nothing, and where sections overlap the first in
        // table order wins.
        if (Rva >= Candidate.VirtualAddress && Rva - Candidate.VirtualAddress < Length) {
            const std::uint64_t Into = Rva - Candidate.VirtualAddress;
            if (Count > Length - Into) {
                throw Malformed{What + ": " + std::to_string(Count) + " bytes at RVA " + Hex(Rva) +
                                " run past the end of section " + Candidate.Name};
            }
            // With a section at address 0x1000, virtual size 0x234, raw size 0x400 and raw offset
            // 0x600, RVA 0x1010 gives 0x224 bytes from file offset 0x610. Part checks again
            // because the section header may claim bytes the file does not have. The result goes
            // on past Count, which callers need for strings and lists of unknown length.
            return File.Part(Candidate.RawOffset + Into, Length - Into, What);
        }
    }
    throw Malformed{What + ": RVA " + Hex(Rva) + " lies in no section's file data"};
}

// A name of the form "/123" stands for offset 123 in the string table that
// follows the symbol table.
std::string SectionName(const Region& File, const Region& Coff, const Region& Header) {
    const std::span<const unsigned char> Field = Header.Part(0, SectionNameSize, "section name").Data();
    // A name that fills all eight bytes has no NUL; the search then ends at the end of the field
    // and takes them all.
    const std::string Name(Field.begin(), std::find(Field.begin(), Field.end(), 0));
    const std::uint32_t SymbolTable = Coff.U32(CoffPointerToSymbolTable);
    // Without a symbol table there is no string table to look in, so a name such as "/4" is
    // returned as it stands.
    if (Name.size() < 2 || Name[0] != '/' || SymbolTable == 0) {
        return Name;
    }
    std::uint64_t StringOffset = 0;
    const auto [End, Error] = std::from_chars(Name.data() + 1, Name.data() + Name.size(), StringOffset);
    // The rest of the name must be decimal digits to its end; something like "/4x" is an ordinary
    // name.
    if (Error != std::errc{} || End != Name.data() + Name.size()) {
        return Name;
    }
    // A symbol table at 1024 with 10 symbols puts the string table at 1024 + 180 = 1204.
    // SymbolSize is 64 bits wide, so the product cannot overflow. String offsets count from the
    // table's own 4-byte length field, so the first string is at 4.
    const std::uint64_t StringTable = SymbolTable + Coff.U32(CoffNumberOfSymbols) * SymbolSize;
    return File.From(StringTable, "string table").TerminatedString(StringOffset);
}

std::vector<std::string> ImportedDlls(const Region& File, const std::vector<Section>& Sections,
                                      const DataDirectory& Imports) {
    std::vector<std::string> Dlls;
    if (!Imports.IsPresent()) {
        return Dlls;
    }
    // The table reaches to the end of the section's data, not to the size in the data directory,
    // which is not used here.
    const Region Table = AtRva(File, Sections, Imports.Rva, ImportDescriptorSize, "import directory");
    // The list ends with an all-zero descriptor.
    for (std::uint64_t Offset = 0;; Offset += ImportDescriptorSize) {
        // If the closing descriptor is missing, this throws at the end of the section, which is
        // what bounds the endless loop.
        const Region Descriptor = Table.Part(Offset, ImportDescriptorSize, "import descriptor");
        if (Descriptor.IsAllZero()) {
            break;
        }
        const std::uint32_t NameRva = Descriptor.U32(ImportDescriptorName);
        // One byte is enough to ask for, since the region runs on to the section's end; the NUL
        // must come before that.
        Dlls.push_back(AtRva(File, Sections, NameRva, 1, "imported DLL name").TerminatedString(0));
    }
    return Dlls;
}

// Offsets in these entries count from the start of the resource tree. Only the data entry at the
// bottom of the tree holds an RVA.
struct ResourceEntry {
    std::uint32_t NameOrId = 0;  // high bit set for a name
    std::uint32_t Target = 0;    // high bit set for a subdirectory
};

// The entries of the directory table at Offset in the resource tree, named
// ones first, then those with numeric IDs.
std::vector<ResourceEntry> ResourceTable(const Region& Tree, std::uint64_t Offset) {
    const Region Header = Tree.Part(Offset, ResourceTableHeaderSize, "resource directory table");
    const std::uint64_t Count = Header.U16(ResourceTableNamedEntries) + Header.U16(ResourceTableIdEntries);
    // The whole run of entries is checked before the vector grows, so a count larger than the tree
    // can hold fails here. Two 16-bit counts times 8 stay far below any overflow.
    const Region Entries =
        Tree.Part(Offset + ResourceTableHeaderSize, Count * ResourceEntrySize, "resource directory entries");
    std::vector<ResourceEntry> Table;
    for (std::uint64_t Index = 0; Index < Count; ++Index) {
        Table.push_back({Entries.U32(Index * ResourceEntrySize), Entries.U32(Index * ResourceEntrySize + 4)});
    }
    return Table;
}

std::uint64_t SubdirectoryOf(const ResourceEntry& Entry) {
    if ((Entry.Target & ResourceHighBit) == 0) {
        throw Malformed{"resource tree: data entry where a subdirectory belongs"};
    }
    // 0x80000018 stands for the table at offset 0x18 of the tree.
    return Entry.Target & ~ResourceHighBit;
}

ResourceEntry FirstEntry(const Region& Tree, std::uint64_t Offset) {
    const std::vector<ResourceEntry> Table = ResourceTable(Tree, Offset);
    if (Table.empty()) {
        throw Malformed{"resource tree: empty directory at " + Hex(Offset)};
    }
    return Table.front();
}

// The data of the first resource of the type: the tree goes type, name,
// language, and this takes the first name and its first language.
std::optional<Region> FirstResource(const Region& File, const std::vector<Section>& Sections,
                                    const Region& Tree, std::uint32_t Type, const std::string& What) {
    // A type that is not listed gives an empty result, while a listed one with a broken path below
    // it throws. The descent is three fixed levels with no recursion, so tables that point back at
    // each other cannot make it run forever.
    for (const ResourceEntry& TypeEntry : ResourceTable(Tree, 0)) {
        if (TypeEntry.NameOrId != Type) {
            continue;
        }
        const ResourceEntry Name = FirstEntry(Tree, SubdirectoryOf(TypeEntry));
        const ResourceEntry Language = FirstEntry(Tree, SubdirectoryOf(Name));
        if ((Language.Target & ResourceHighBit) != 0) {
            throw Malformed{What + ": subdirectory where the data entry belongs"};
        }
        const Region DataEntry = Tree.Part(Language.Target, ResourceDataEntrySize, What + " data entry");
        const std::uint32_t Size = DataEntry.U32(4);
        // The data entry holds an RVA, then a size. AtRva returns everything up to the section's
        // end, so Part trims it to the resource itself.
        return AtRva(File, Sections, DataEntry.U32(0), Size, What).Part(0, Size, What);
    }
    return std::nullopt;
}

// One block of the version resource: a key, a value, and child blocks, each
// part starting on a 4-byte boundary.
struct VersionBlock {
    std::u16string Key;
    Region Value;
    Region Children;
};

VersionBlock ReadVersionBlock(const Region& Data) {
    const std::uint64_t Length = Data.U16(0);
    // ChildBlocks moves on by this length, so the minimum also guarantees that its loop advances;
    // a length of 0 would hold it in place.
    if (Length < VersionBlockHeaderSize) {
        throw Malformed{"version resource: block shorter than its header"};
    }
    // From here on reads stay inside the block, so a wrong length in it cannot reach into the next
    // one.
    const Region Block = Data.Part(0, Length, "version block");
    const std::uint16_t ValueLength = Block.U16(2);
    const bool IsText = Block.U16(4) == VersionBlockText;
    std::u16string Key = Block.Utf16Until(VersionBlockHeaderSize);
    // For the 15 characters of VS_VERSION_INFO this is 6 + 32 = 38, and the value starts at 40.
    // The added 1 is the NUL: if the key ran to the block's end without one, KeyEnd comes out past
    // Length and is refused below.
    const std::uint64_t KeyEnd = VersionBlockHeaderSize + (Key.size() + 1) * 2;
    if (KeyEnd > Length) {
        throw Malformed{"version resource: key runs past its block"};
    }
    // A block with no value and no children may end before the padding.
    const std::uint64_t ValueStart = std::min(AlignTo4(KeyEnd), Length);
    // A text value's length counts UTF-16 units, and some writers count bytes
    // instead, so text is read up to its NUL within the block.
    const std::uint64_t ValueBytes = IsText ? ValueLength * std::uint64_t{2} : ValueLength;
    // A text value thus reaches to the end of the block and may overlap the children, so its
    // reader must stop at the NUL. A binary value has exactly its stated length, and Part throws
    // if that leaves the block.
    const std::uint64_t ValueEnd =
        IsText ? (ValueLength == 0 ? ValueStart : Length) : ValueStart + ValueBytes;
    // Where a writer counted bytes, the doubled length overshoots: 8 bytes of text become 16.
    // Capping at Length then leaves no children instead of an error.
    const std::uint64_t ChildrenStart = std::min(AlignTo4(ValueStart + ValueBytes), Length);
    return {std::move(Key), Block.Part(ValueStart, ValueEnd - ValueStart, "version value"),
            Block.From(ChildrenStart, "version block children")};
}

std::vector<VersionBlock> ChildBlocks(const Region& Children) {
    std::vector<VersionBlock> Blocks;
    for (std::uint64_t Offset = 0; Offset < Children.Size();) {
        Blocks.push_back(ReadVersionBlock(Children.From(Offset, "version block")));
        // Reads again the length ReadVersionBlock has just accepted, at least 6, so the offset
        // grows by 8 or more. Rounding may carry it past the end after the last child, which ends
        // the loop. Children start at an aligned offset in their block, so alignment counted from
        // here agrees with the whole resource's.
        Offset = AlignTo4(Offset + Children.U16(Offset));
    }
    return Blocks;
}

// Each number packs two parts, the high half first: 0x00010002 and 0x00030004 give 1, 2, 3, 4.
std::array<std::uint16_t, 4> VersionParts(std::uint32_t Most, std::uint32_t Least) {
    return {static_cast<std::uint16_t>(Most >> 16), static_cast<std::uint16_t>(Most),
            static_cast<std::uint16_t>(Least >> 16), static_cast<std::uint16_t>(Least)};
}

VersionInfo ReadVersionInfo(const Region& Data) {
    const VersionBlock Root = ReadVersionBlock(Data);
    if (Root.Key != u"VS_VERSION_INFO") {
        throw Malformed{"version resource: root key is \"" + Utf8(Root.Key) + "\""};
    }
    // The size is tested first, so a short or empty value gets this message and not a bounds
    // error.
    if (Root.Value.Size() < FixedFileInfoSize || Root.Value.U32(0) != FixedFileInfoSignature) {
        throw Malformed{"version resource: no fixed file information"};
    }
    VersionInfo Version;
    Version.FileVersion =
        VersionParts(Root.Value.U32(FixedFileVersionMs), Root.Value.U32(FixedFileVersionLs));
    Version.ProductVersion =
        VersionParts(Root.Value.U32(FixedProductVersionMs), Root.Value.U32(FixedProductVersionLs));
    // All children are parsed before a key is looked at, so a malformed block beside the strings
    // also fails the whole read.
    for (const VersionBlock& Child : ChildBlocks(Root.Children)) {
        if (Child.Key != u"StringFileInfo") {
            continue;  // VarFileInfo
        }
        const std::vector<VersionBlock> Tables = ChildBlocks(Child.Children);
        if (!Tables.empty()) {
            for (const VersionBlock& String : ChildBlocks(Tables.front().Children)) {
                // A key that occurs twice keeps its last value.
                Version.Strings[Utf8(String.Key)] = Utf8(String.Value.Utf16Until(0));
            }
        }
        break;
    }
    return Version;
}

Image ReadImage(std::span<const unsigned char> Bytes) {
    const Region File(Bytes, "file");
    // The size test gives empty and one-byte input the plain message about the signature.
    if (File.Size() < 2 || File.U16(0) != DosSignature) {
        throw Malformed{"no MZ signature"};
    }
    const std::uint64_t PeOffset = File.U32(DosNewHeaderOffset);
    if (File.Part(PeOffset, 4, "PE signature").U32(0) != PeSignature) {
        throw Malformed{"no PE signature at " + Hex(PeOffset)};
    }
    const Region Coff = File.Part(PeOffset + 4, CoffHeaderSize, "COFF header");
    // The size comes from the COFF header because the section table begins right after it. A
    // header too short for a field read below fails at that read.
    const Region Optional =
        File.Part(PeOffset + 4 + CoffHeaderSize, Coff.U16(CoffSizeOfOptionalHeader), "optional header");
    if (Optional.U16(0) != Pe32PlusMagic) {
        throw Malformed{"optional header magic " + Hex(Optional.U16(0)) + " is not PE32+"};
    }

    Image Result;
    Result.Machine = Coff.U16(CoffMachine);
    Result.TimeDateStamp = Coff.U32(CoffTimeDateStamp);
    Result.Subsystem = Optional.U16(OptionalSubsystem);
    Result.DllCharacteristics = Optional.U16(OptionalDllCharacteristics);

    const std::uint32_t DirectoryCount = Optional.U32(OptionalNumberOfRvaAndSizes);
    // Import entry 1 lies at 112 + 8 = 120 and debug entry 6 at 160. The count in the file decides
    // only whether an entry exists; the reads are still checked against the optional header's real
    // size.
    const auto Directory = [&](std::uint32_t Index) {
        if (Index >= DirectoryCount) {
            return DataDirectory{};
        }
        const std::uint64_t Offset = OptionalDataDirectories + Index * DataDirectorySize;
        return DataDirectory{Optional.U32(Offset), Optional.U32(Offset + 4)};
    };

    const std::uint64_t SectionCount = Coff.U16(CoffNumberOfSections);
    // With an optional header of 240 bytes the table starts 4 + 20 + 240 = 264 bytes after the PE
    // signature's offset.
    const Region SectionTable = File.Part(PeOffset + 4 + CoffHeaderSize + Optional.Size(),
                                          SectionCount * SectionHeaderSize, "section table");
    std::vector<Section> Sections;
    for (std::uint64_t Index = 0; Index < SectionCount; ++Index) {
        const Region Header =
            SectionTable.Part(Index * SectionHeaderSize, SectionHeaderSize, "section header");
        Sections.push_back({SectionName(File, Coff, Header), Header.U32(SectionVirtualAddress),
                            Header.U32(SectionVirtualSize), Header.U32(SectionSizeOfRawData),
                            Header.U32(SectionPointerToRawData)});
        Result.SectionNames.push_back(Sections.back().Name);
    }

    Result.ImportedDlls = ImportedDlls(File, Sections, Directory(ImportDirectoryIndex));

    const DataDirectory Resources = Directory(ResourceDirectoryIndex);
    if (Resources.IsPresent()) {
        // The tree must begin exactly at the directory's address, since the offsets inside it
        // count from there.
        const Region Tree =
            AtRva(File, Sections, Resources.Rva, ResourceTableHeaderSize, "resource directory");
        if (const auto Found = FirstResource(File, Sections, Tree, ResourceTypeVersion, "version resource")) {
            Result.Version = ReadVersionInfo(*Found);
        }
        if (const auto Found =
                FirstResource(File, Sections, Tree, ResourceTypeManifest, "manifest resource")) {
            Result.Manifest = std::string(Found->Data().begin(), Found->Data().end());
        }
    }

    // The debug directory is not followed, so a bad address in it does not make the read fail.
    Result.HasDebugDirectory = Directory(DebugDirectoryIndex).Size != 0;
    return Result;
}

}  // namespace

// Problem is cleared on success, so text from an earlier call does not linger. Only Malformed
// becomes an empty result; other exceptions, such as running out of memory, pass through to the
// caller.
std::optional<Image> Read(std::span<const unsigned char> Bytes, std::string& Problem) {
    try {
        Image Result = ReadImage(Bytes);
        Problem.clear();
        return Result;
    } catch (const Malformed& Failure) {
        Problem = Failure.Problem;
        return std::nullopt;
    }
}

std::optional<Image> Read(std::span<const unsigned char> Bytes) {
    std::string Problem;
    return Read(Bytes, Problem);
}

std::optional<Image> ReadFile(const std::string& Path, std::string& Problem) {
    std::ifstream Stream(Path, std::ios::binary);
    std::vector<unsigned char> Bytes;
    try {
        // A stream that did not open yields no bytes here and is told apart below. The iterators
        // work on the stream buffer and leave the stream's own state alone, which is why the
        // handler sets badbit itself.
        Bytes.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // A failed read, as of a directory, throws from inside the stream buffer.
        Stream.setstate(std::ios::badbit);
    }
    // An empty file that opened passes this test, and Read then reports the missing signature.
    if (!Stream.is_open() || Stream.bad()) {
        Problem = Path + ": cannot be read";
        return std::nullopt;
    }
    return Read(Bytes, Problem);
}

std::optional<Image> ReadFile(const std::string& Path) {
    std::string Problem;
    return ReadFile(Path, Problem);
}

}  // namespace PeImage
