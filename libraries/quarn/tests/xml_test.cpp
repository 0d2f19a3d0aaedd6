/*
 * Checks an XML reader and writer against each other and against exact bytes. Text goes in through
 * small helpers that load a byte string or run a callback inside an open root element, and results
 * come back as handles, texts and answers of 1 or 0. Many tests also redirect standard error into
 * a pipe, because the wording of a message, or its absence, is part of what is checked. The tests
 * cover round trips, encodings, state rules, refused input, files and FIFOs, rounding of doubles
 * and child ranges. Readers and writers are local to each test, so no test depends on another.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ranges>
#include <string>
#include <vector>

#include "fifo.h"
#include "quarn/guid.h"
#include "quarn/xmlreader.h"
#include "quarn/xmlwriter.h"
#include "scratch_dir.h"

namespace {

using Quarn::Guid;
using Quarn::XmlReader;
using Quarn::XmlWriter;
using QuarnTest::ReadFile;
using QuarnTest::ScratchDir;

// Everything written to standard error between construction and `Take` (through a pipe; the
// messages under test are far below its capacity).
class StderrPipe {
public:
    // Keeps a duplicate of the real standard error before descriptor 2 is pointed at the pipe.
    // When the pipe cannot be made, m_saved stays -1, nothing is redirected and Take answers an
    // empty text.
    StderrPipe() {
        if (pipe(m_fds) == 0) {
            m_saved = dup(STDERR_FILENO);
            dup2(m_fds[1], STDERR_FILENO);
        }
    }
    // A failed ASSERT leaves the test before its own Take, so the destructor is what then restores
    // standard error. After an explicit Take it does nothing more, because m_saved is already -1.
    ~StderrPipe() { Take(); }
    std::string Take() {
        if (m_saved < 0) {
            return m_text;
        }
        // Descriptor 2 and m_fds[1] both refer to the write end. Both have to be gone before the
        // reading below: read reports the end of the pipe only once no write end is open, and with
        // one left it would block for ever.
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        close(m_fds[1]);
        // From here on the capture counts as over, so a further Take returns the stored text and
        // closes no descriptor a second time.
        m_saved = -1;
        char chunk[256];
        // Reads until read answers 0 at the end of the pipe, or a negative value on an error. A
        // message of 300 bytes may arrive as 256 and then 44, hence the append with the length of
        // each piece.
        for (ssize_t n; (n = read(m_fds[0], chunk, sizeof chunk)) > 0;) {
            m_text.append(chunk, static_cast<std::size_t>(n));
        }
        close(m_fds[0]);
        return m_text;
    }

private:
    int m_fds[2] = {-1, -1};
    // The duplicate of the original standard error, and at the same time the state of the capture:
    // -1 means that nothing is redirected, either because the pipe failed or because Take has run.
    int m_saved = -1;
    std::string m_text;
};

// Passes an explicit length instead of relying on a terminator, since UTF-16 documents contain
// zero bytes: "<" alone is 3C 00. The answer is left to the caller, as many tests expect a 0.
int LoadText(XmlReader& reader, const std::string& bytes) {
    return reader.Load(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned int>(bytes.size()));
}

// Copies the bytes out, so the result stays usable after the writer has gone or has begun another
// document. A null buffer becomes an empty string, which makes it look the same as an empty
// buffer; tests that care about the difference call GetXmlBuffer themselves.
std::string Bytes(XmlWriter& writer) {
    unsigned int nSize = 0;
    const unsigned char* pData = writer.GetXmlBuffer(nSize);
    return pData ? std::string(reinterpret_cast<const char*>(pData), nSize) : std::string();
}

// A document written in `encoding` by `body` (inside the root element "r").
std::string WriteDocument(const std::string& encoding,
                          const std::function<void(XmlWriter&)>& body) {
    XmlWriter writer;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
    // functions that return void. After a failure the document is still finished and returned, and
    // the comparison in the calling test shows how it looks.
    EXPECT_EQ(writer.BeginDocument(encoding), 1);
    EXPECT_EQ(writer.BeginElement(L"r"), 1);
    body(writer);
    // The root, and whatever else the body left open, is closed by EndDocument. A body therefore
    // must not end the root itself, or its later elements would fall outside it.
    EXPECT_EQ(writer.EndDocument(), 1);
    return Bytes(writer);
}

// UTF-16LE bytes with a byte-order mark.
std::string Utf16Le(const std::u16string& text) {
    // The mark is FF FE, and each code unit follows with its low byte first: U+65E5 becomes E5 65.
    // Characters beyond U+FFFF already arrive as two surrogate units and need no special step.
    std::string bytes = "\xff\xfe";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xff));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::wstring Name(XmlReader& reader, XmlReader::Element* pElement) {
    std::wstring name;
    EXPECT_EQ(reader.GetElement(pElement, name), 1);
    return name;
}

// For elements that are expected to have a text. Where GetEntity should answer 0, the tests call
// it directly, since this helper would record a failure.
std::wstring Entity(XmlReader& reader, XmlReader::Element* pElement) {
    std::wstring text;
    EXPECT_EQ(reader.GetEntity(pElement, text), 1);
    return text;
}

// The attribute called `name` of `pElement`, or null.
XmlReader::Attribute* FindAttribute(XmlReader& reader, XmlReader::Element* pElement,
                                    const std::wstring& name) {
    for (auto* pAttr = reader.GetFirstAttribute(pElement); pAttr;
         pAttr = reader.NextAttribute(pAttr)) {
        std::wstring attrName, value;
        // The name is compared only when GetAttribute answered 1; otherwise attrName is still the
        // empty string it was declared as. The search ends at the first match, so the order of the
        // attributes does not matter to callers.
        if (reader.GetAttribute(pAttr, attrName, value) && attrName == name) {
            return pAttr;
        }
    }
    return nullptr;
}

std::wstring AttributeText(XmlReader& reader, XmlReader::Element* pElement,
                           const std::wstring& name) {
    // GetAttribute leaves its outputs alone when it is given a null handle, so an absent attribute
    // comes back as "<missing>". That keeps it distinct from an attribute that is present with an
    // empty value.
    std::wstring attrName, value = L"<missing>";
    reader.GetAttribute(FindAttribute(reader, pElement, name), attrName, value);
    return value;
}

Guid SampleGuid() {
    Guid guid;
    // The text has upper-case digits and braces, the form the writer produces for a GUID with
    // nBraces at 1, so the round-trip table can use the same characters as its expected text.
    guid.FromString(L"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}");
    return guid;
}

// ---------------------------------------------------------------------------------------------
// Round trips writer -> reader

using WriteValue = std::function<int(XmlWriter&, const std::wstring&)>;

// One value written both as an attribute and as an element's text, and its text in the document.
struct ValueCase {
    // Serves as the attribute name on the root and as the name of a child element. It has to be a
    // valid XML name and unique in the table, because an element may not carry two attributes of
    // one name.
    const wchar_t* name;
    std::wstring text;
    WriteValue writeAttribute;
    WriteValue writeElement;
};

// The type T of the argument picks the overload of the writer: 4294967295u goes to the unsigned
// one, a std::wstring to the text one. The value is captured by copy, so the case stays usable
// after the argument has gone.
template <class T>
ValueCase Value(const wchar_t* name, std::wstring text, T value) {
    return {
        name, std::move(text),
        [value](XmlWriter& w, const std::wstring& n) { return w.WriteAttribute(n, value); },
        [value](XmlWriter& w, const std::wstring& n) { return w.WriteElementEntity(n, value); }};
}

// GUIDs need their own builder because their writer overloads take the extra brace argument, which
// Value has no place for.
ValueCase GuidValue(const wchar_t* name, std::wstring text, const Guid& guid, int nBraces) {
    return {name, std::move(text),
            [guid, nBraces](XmlWriter& w, const std::wstring& n) {
                return w.WriteAttribute(n, guid, nBraces);
            },
            [guid, nBraces](XmlWriter& w, const std::wstring& n) {
                return w.WriteElementEntity(n, guid, nBraces);
            }};
}

TEST(XmlRoundTripTest, EveryValueTypeAsAttributeAndAsElementText) {
    const Guid guid = SampleGuid();
    const std::wstring text = L"a <b> & \"c\" 'd' \u00e9\u65e5\U0001F600";
    // A 32-bit unsigned value is written as the signed number with the same bits: 4294967295 gives
    // -1, and 3000000000 - 4294967296 gives -1294967296, while 2147483647 still fits and stays as
    // it is. The 64-bit unsigned values are written unsigned. Doubles get six decimals, so 2.5
    // becomes 2.500000.
    const ValueCase table[] = {
        Value(L"text", text, text),
        Value(L"int", L"-2147483648", std::numeric_limits<int>::min()),
        Value(L"uint", L"-1", 4294967295u),
        Value(L"uhigh", L"-1294967296", 3000000000u),
        Value(L"ulow", L"2147483647", 2147483647u),
        Value(L"i64", L"-9223372036854775808", std::numeric_limits<std::int64_t>::min()),
        Value(L"u64", L"18446744073709551615", std::numeric_limits<std::uint64_t>::max()),
        Value(L"ll", L"-9223372036854775807", -9223372036854775807LL),
        Value(L"ull", L"18446744073709551614", 18446744073709551614ULL),
        Value(L"dbl", L"2.500000", 2.5),
        Value(L"dneg", L"-1234.125000", -1234.125),
        GuidValue(L"guid", L"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", guid, 1),
        GuidValue(L"guidnb", L"0123ABCD-4567-89EF-A1B2-C3D4E5F60718", guid, 0),
    };

    const std::string doc = WriteDocument("UTF-8", [&](XmlWriter& w) {
        // The attributes have to come first: they belong to the start tag of the root, which is
        // finished as soon as the first child element is written.
        for (const auto& c : table) {
            EXPECT_EQ(c.writeAttribute(w, c.name), 1) << c.name;
        }
        for (const auto& c : table) {
            EXPECT_EQ(c.writeElement(w, c.name), 1) << c.name;
        }
    });

    XmlReader reader;
    ASSERT_EQ(LoadText(reader, doc), 1) << doc;
    XmlReader::Element* pRoot = reader.GetRootElement();
    ASSERT_NE(pRoot, nullptr);
    std::wstring name;
    // The children are walked in step with the table, which checks their order as well as their
    // texts. ChildElement and NextElement fill in the name of the element they return.
    XmlReader::Element* pChild = reader.ChildElement(pRoot, &name);
    for (const auto& c : table) {
        EXPECT_EQ(AttributeText(reader, pRoot, c.name), c.text) << c.name;
        ASSERT_NE(pChild, nullptr) << c.name;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(Entity(reader, pChild), c.text) << c.name;
        pChild = reader.NextElement(pChild, &name);
    }
    // After the last row the walk must be at its end, so the writer added no element beyond those
    // of the table.
    EXPECT_EQ(pChild, nullptr);

    // The typed reads give back the values that were written.
    std::wstring attrName;
    unsigned int nValue = 0;
    // The signed text is turned back into the unsigned value: "-1" is read as 4294967295 and
    // "-1294967296" as 3000000000, so the written form loses nothing.
    EXPECT_EQ(reader.GetAttribute(FindAttribute(reader, pRoot, L"uint"), attrName, nValue), 1);
    EXPECT_EQ(attrName, L"uint");
    EXPECT_EQ(nValue, 4294967295u);
    EXPECT_EQ(reader.GetAttribute(FindAttribute(reader, pRoot, L"uhigh"), attrName, nValue), 1);
    EXPECT_EQ(nValue, 3000000000u);
    EXPECT_EQ(reader.GetAttribute(FindAttribute(reader, pRoot, L"ulow"), attrName, nValue), 1);
    EXPECT_EQ(nValue, 2147483647u);
    double dValue = 0;
    EXPECT_EQ(reader.GetAttribute(FindAttribute(reader, pRoot, L"dneg"), attrName, dValue), 1);
    EXPECT_EQ(dValue, -1234.125);
    // Both spellings have to be read as the same GUID, with the braces and without them.
    for (const wchar_t* guidName : {L"guid", L"guidnb"}) {
        Guid read;
        EXPECT_EQ(reader.GetAttribute(FindAttribute(reader, pRoot, guidName), attrName, read), 1);
        EXPECT_EQ(read, guid) << guidName;
    }
}

TEST(XmlRoundTripTest, WriterOutputIsCompactAndExact) {
    // The whole document is compared, so an added blank or line break would show. The quote in the
    // attribute becomes &quot;, the unsigned 4294967295 appears as -1, and an element without
    // content is written in the short form. The only line breaks stand after the declaration and
    // at the end.
    const std::string doc = WriteDocument("UTF-8", [](XmlWriter& w) {
        EXPECT_EQ(w.WriteAttribute(L"a", L"x\"y"), 1);
        EXPECT_EQ(w.WriteElement(L"b", L"1<2"), 1);
        EXPECT_EQ(w.WriteElement(L"n", 4294967295u), 1);
        EXPECT_EQ(w.WriteComment(L" note "), 1);
        EXPECT_EQ(w.BeginElement(L"c"), 1);
        EXPECT_EQ(w.WriteEntity(std::int64_t{-7}), 1);
        EXPECT_EQ(w.EndElement(), 1);
        EXPECT_EQ(w.BeginElement(L"open"), 1);  // closed by EndDocument
    });
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<r a=\"x&quot;y\"><b>1&lt;2</b><n>-1</n><!-- note --><c>-7</c><open/></r>\n");
}

// ---------------------------------------------------------------------------------------------
// Encodings

struct EncodedDocument {
    const char* label;
    std::string bytes;
};

TEST(XmlEncodingTest, DocumentsInEachEncodingGiveTheSameText) {
    // A character that an encoding lacks is given as a reference: U+65E5 and U+672C in ISO-8859-1,
    // U+00E9 in Shift_JIS. A parsed document must not show which way was used.
    const EncodedDocument docs[] = {
        {"UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<r\xc3\xa9 a=\"\xc3\xa9\xe6\x97\xa5\">\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9</r\xc3\xa9>"},
        {"UTF-16", Utf16Le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                           u"<r\u00e9 a=\"\u00e9\u65e5\">\u65e5\u672c \u00e9</r\u00e9>")},
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
         "<r\xe9 a=\"\xe9&#x65E5;\">&#x65E5;&#x672C; \xe9</r\xe9>"},
        {"Shift_JIS",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
         "<r\x83\xbf a=\"&#xE9;\x93\xfa\">\x93\xfa\x96\x7b &#xE9;</r\x83\xbf>"},
    };
    for (const auto& doc : docs) {
        SCOPED_TRACE(doc.label);
        XmlReader reader;
        ASSERT_EQ(LoadText(reader, doc.bytes), 1);
        XmlReader::Element* pRoot = reader.GetRootElement();
        // References are not allowed in names, and Shift_JIS has no U+00E9, so that document uses
        // the Greek alpha, bytes 83 BF, in its root name instead.
        const std::wstring rootName =
            std::string(doc.label) == "Shift_JIS" ? L"r\u03b1" : L"r\u00e9";
        EXPECT_EQ(Name(reader, pRoot), rootName);
        EXPECT_EQ(Entity(reader, pRoot), L"\u65e5\u672c \u00e9");
        EXPECT_EQ(AttributeText(reader, pRoot, L"a"), L"\u00e9\u65e5");
    }
}

TEST(XmlEncodingTest, WriterEncodesIntoTheDeclaredEncoding) {
    const std::wstring text = L"\u00e9\u65e5";
    struct Case {
        const char* encoding;
        std::string expectedBytes;  // somewhere in the document
    };
    // What the target encoding cannot hold is written as a decimal reference: U+65E5 is 26085,
    // hence &#26085; in ISO-8859-1. The Shift_JIS row looks only at the bytes of the last
    // character and the end tag. The UTF-16 row drops its first two bytes, because the byte-order
    // mark stands at the start of a document and not before the root.
    const Case cases[] = {
        {"UTF-8", "<r a=\"\xc3\xa9\xe6\x97\xa5\">\xc3\xa9\xe6\x97\xa5</r>"},
        {"ISO-8859-1", "<r a=\"\xe9&#26085;\">\xe9&#26085;</r>"},
        {"Shift_JIS", "\x93\xfa</r>"},
        {"UTF-16", Utf16Le(u"<r a=\"\u00e9\u65e5\">").substr(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string doc = WriteDocument(c.encoding, [&](XmlWriter& w) {
            EXPECT_EQ(w.WriteAttribute(L"a", text), 1);
            EXPECT_EQ(w.WriteEntity(text), 1);
        });
        EXPECT_NE(doc.find(c.expectedBytes), std::string::npos);

        // Reading the document back shows that the references and the encoded bytes give the
        // original text again, also in the rows that compare only a part of the output.
        XmlReader reader;
        ASSERT_EQ(LoadText(reader, doc), 1);
        XmlReader::Element* pRoot = reader.GetRootElement();
        EXPECT_EQ(Entity(reader, pRoot), text);
        EXPECT_EQ(AttributeText(reader, pRoot, L"a"), text);
    }
}

TEST(XmlEncodingTest, DocumentWithoutEncodingIsRefusedAfterItsMessage) {
    const std::string docs[] = {
        "<?xml version=\"1.0\"?><r>x</r>",
        "<r>x</r>",
        Utf16Le(u"<r>x</r>"),
    };
    for (const auto& doc : docs) {
        XmlReader reader;
        StderrPipe err;
        EXPECT_EQ(LoadText(reader, doc), 0);
        EXPECT_EQ(err.Take(), "[XmlDoc] Load from memory (not xml document)\n");
        EXPECT_EQ(reader.GetRootElement(), nullptr);
        // The refused load has to leave the reader closed. Were the rejected document kept, this
        // load would fail, since a reader that holds a document refuses another.
        EXPECT_EQ(LoadText(reader, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"), 1);
    }

    ScratchDir dir;
    { std::ofstream(dir / "plain.xml") << "<?xml version=\"1.0\"?><r/>"; }
    XmlReader reader;
    StderrPipe err;
    EXPECT_EQ(reader.Load(dir.Wide() + L"/plain.xml"), 0);
    // The message for a file contains its path, so the expected text is put together from the
    // scratch directory of this run.
    EXPECT_EQ(err.Take(),
              "[XmlDoc] Load from file (" + (dir / "plain.xml") + " file is not xml document)\n");
    EXPECT_EQ(reader.GetRootElement(), nullptr);
}

TEST(XmlEncodingTest, UnparsableInputFailsWithoutMessage) {
    const std::string docs[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>",
        "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><r/>",
        "not xml at all",
    };
    // These inputs already fail in the parser, and that failure is silent. The message about a
    // document that is no XML document belongs to input that parses but names no encoding.
    for (const auto& doc : docs) {
        XmlReader reader;
        StderrPipe err;
        EXPECT_EQ(LoadText(reader, doc), 0) << doc;
        EXPECT_EQ(err.Take(), "") << doc;
        EXPECT_EQ(reader.GetRootElement(), nullptr);
    }
}

// Bytes that do not decode in the declared encoding (which libxml2 converts through iconv): the
// document is refused, also where libxml2 would keep the part before them, and nothing reaches
// standard error (libxml2 reports such errors without a parser context, past its options).
TEST(XmlEncodingTest, BadlyEncodedInputFailsWithoutMessage) {
    const std::string sjis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
    const std::string eucjp = "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>";
    // The same encodings decode well-formed bytes, so the cases below fail on their bytes alone.
    for (const std::string& good : {sjis + "<r>\x82\xa0</r>", eucjp + "<r>\xa4\xa2</r>"}) {
        XmlReader reader;
        StderrPipe err;
        // Also guards against a system whose iconv lacks one of these encodings: there the
        // refusals below would pass without having tested any bad bytes.
        EXPECT_EQ(LoadText(reader, good), 1) << good;
        EXPECT_EQ(Entity(reader, reader.GetRootElement()), L"\u3042");
        EXPECT_EQ(err.Take(), "");
    }
    const std::string docs[] = {
        sjis + "<r>\x81\x20\xff</r>",    // in the root's text
        sjis + "<r>x</r>\xff",           // after the root, where libxml2 keeps a tree
        sjis + "<r>x</r><!-- \xff -->",  // in a comment after the root
        eucjp + "<r a=\"\xa1\xff\"/>",   // in an attribute
    };
    ScratchDir dir;
    for (const auto& doc : docs) {
        XmlReader reader;
        StderrPipe err;
        // One reader goes through a refused load from memory, a refused load from a file and then
        // a good load, so neither refusal may leave a document behind. A single capture spans both
        // refused loads.
        EXPECT_EQ(LoadText(reader, doc), 0) << doc;
        { std::ofstream(dir / "bad.xml", std::ios::binary | std::ios::trunc) << doc; }
        EXPECT_EQ(reader.Load(dir.Wide() + L"/bad.xml"), 0) << doc;
        EXPECT_EQ(err.Take(), "") << doc;
        EXPECT_EQ(reader.GetRootElement(), nullptr);
        EXPECT_EQ(LoadText(reader, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Reader

const char kUtf8Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(XmlReaderTest, BlankTextNodesStayAndOnlyTheFirstChildIsTheText) {
    XmlReader reader;
    ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) +
                                   "<r><a>  <b/></a><c><!--x-->t</c><d><![CDATA[t]]></d>"
                                   "<e><f>t</f></e><g/></r>"),
              1);
    XmlReader::Element* pRoot = reader.GetRootElement();
    XmlReader::Element* pA = reader.ChildElement(pRoot, nullptr);
    // The two blanks before <b/> are a text node of their own and the first child of <a>, so they
    // are its text and are not dropped. ChildElement below passes over them to reach <b>.
    EXPECT_EQ(Entity(reader, pA), L"  ");
    std::wstring name;
    XmlReader::Element* pB = reader.ChildElement(pA, &name);
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(name, L"b");
    // When no child element exists, the name output keeps its value, here the "b" of the call
    // before.
    EXPECT_EQ(reader.ChildElement(pB, &name), nullptr);
    EXPECT_EQ(name, L"b");

    // Comment, CDATA section, child element or no child at all first: no text.
    XmlReader::Element* pElement = reader.NextElement(pA, nullptr);
    // Each of these elements begins with something other than a text node: a comment, a CDATA
    // section, a child element or nothing. The text "t" after the comment in <c> is not found
    // either, since only the first child counts.
    for (const wchar_t* expected : {L"c", L"d", L"e", L"g"}) {
        ASSERT_NE(pElement, nullptr);
        EXPECT_EQ(Name(reader, pElement), expected);
        std::wstring text = L"unchanged";
        EXPECT_EQ(reader.GetEntity(pElement, text), 0) << expected;
        EXPECT_EQ(text, L"unchanged");
        pElement = reader.NextElement(pElement, nullptr);
    }
    EXPECT_EQ(pElement, nullptr);
}

TEST(XmlReaderTest, NumberTextsConvertAsSignedDecimal) {
    struct Case {
        const char* text;
        unsigned int uintValue;
        unsigned char ucharValue;
        double doubleValue;
    };
    // Integers are read up to the first character that does not fit, so "12abc" gives 12 and
    // "2.75e2" gives 2, while the double takes the exponent and gives 275. The narrow types keep
    // the low bits: 300 is 256 + 44, so the unsigned char is 44, and -2147483648 has only its top
    // bit set, which leaves 2147483648 and 0.
    const Case cases[] = {
        {"-1", 4294967295u, 255, -1.0},
        {"12abc", 12, 12, 12.0},
        {"abc", 0, 0, 0.0},
        {"", 0, 0, 0.0},
        {"  +300", 300, 44, 300.0},
        {"4294967295", 4294967295u, 255, 4294967295.0},
        {"-2147483648", 2147483648u, 0, -2147483648.0},
        {"2.75e2", 2, 2, 275.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        XmlReader reader;
        ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) + "<r v=\"" + c.text + "\"/>"), 1);
        XmlReader::Attribute* pAttr = reader.GetFirstAttribute(reader.GetRootElement());
        std::wstring name;
        // Starts at 7, which no row expects, so a conversion that writes nothing cannot pass for a
        // result, above all in the rows that expect 0.
        unsigned int nUint = 7;
        unsigned char nUchar = 7;
        double dValue = 7;
        EXPECT_EQ(reader.GetAttribute(pAttr, name, nUint), 1);
        EXPECT_EQ(reader.GetAttribute(pAttr, name, nUchar), 1);
        EXPECT_EQ(reader.GetAttribute(pAttr, name, dValue), 1);
        EXPECT_EQ(name, L"v");
        EXPECT_EQ(nUint, c.uintValue);
        EXPECT_EQ(nUchar, c.ucharValue);
        EXPECT_EQ(dValue, c.doubleValue);
    }
}

TEST(XmlReaderTest, TextThatIsNoGuidStillAnswersOne) {
    XmlReader reader;
    ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) + "<r g=\"no guid\"/>"), 1);
    Guid guid = SampleGuid();
    std::wstring name;
    // The answer tells that the attribute was there and its name was delivered, not that its text
    // is a GUID. Callers that need to know must check the text themselves; the content of guid is
    // left unspecified here.
    EXPECT_EQ(reader.GetAttribute(reader.GetFirstAttribute(reader.GetRootElement()), name, guid),
              1);
    EXPECT_EQ(name, L"g");
}

TEST(XmlReaderTest, AttributesInOrderAndEmptyValues) {
    XmlReader reader;
    ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) + "<r a=\"1\" b=\"\" c=\"x&amp;y\"/>"),
              1);
    std::vector<std::pair<std::wstring, std::wstring>> seen;
    for (auto* pAttr = reader.GetFirstAttribute(reader.GetRootElement()); pAttr;
         pAttr = reader.NextAttribute(pAttr)) {
        std::wstring name, value;
        EXPECT_EQ(reader.GetAttribute(pAttr, name, value), 1);
        seen.emplace_back(name, value);
    }
    // An empty value is still an attribute and answers 1, and &amp; arrives as a plain "&".
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"a", L"1"}, {L"b", L""}, {L"c", L"x&y"}};
    EXPECT_EQ(seen, expected);
}

TEST(XmlReaderTest, StateRules) {
    XmlReader reader;
    const std::string first = std::string(kUtf8Declaration) + "<first/>";
    const std::string second = std::string(kUtf8Declaration) + "<second/>";

    // Closed: nothing to walk, no data refused before parsing.
    EXPECT_EQ(reader.GetRootElement(), nullptr);
    const auto* pFirst = reinterpret_cast<const unsigned char*>(first.data());
    EXPECT_EQ(reader.Load(pFirst, 0), 0);
    EXPECT_EQ(reader.Load(nullptr, 10), 0);
    EXPECT_EQ(reader.GetRootElement(), nullptr);

    // Loaded: a second load fails and the first document stays readable.
    ASSERT_EQ(LoadText(reader, first), 1);
    XmlReader::Element* pRoot = reader.GetRootElement();
    EXPECT_EQ(LoadText(reader, second), 0);
    // The same handle comes back after the refused load, so elements fetched earlier can still be
    // used.
    EXPECT_EQ(reader.GetRootElement(), pRoot);
    EXPECT_EQ(Name(reader, pRoot), L"first");

    // Closed again: no root, a new load succeeds.
    reader.Close();
    EXPECT_EQ(reader.GetRootElement(), nullptr);
    // Closing an already closed reader is allowed and must leave it ready for the next load.
    reader.Close();
    ASSERT_EQ(LoadText(reader, second), 1);
    EXPECT_EQ(Name(reader, reader.GetRootElement()), L"second");
}

TEST(XmlReaderTest, NullHandlesGiveNothing) {
    XmlReader reader;
    ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) + "<r/>"), 1);
    // The outputs are filled with recognisable values first, so the checks at the end show that a
    // call with a null handle writes to none of them.
    std::wstring name = L"unchanged", value = L"unchanged";
    unsigned int nValue = 9;
    EXPECT_EQ(reader.ChildElement(nullptr, &name), nullptr);
    EXPECT_EQ(reader.NextElement(nullptr, &name), nullptr);
    EXPECT_EQ(reader.GetElement(nullptr, name), 0);
    EXPECT_EQ(reader.GetEntity(nullptr, value), 0);
    EXPECT_EQ(reader.GetFirstAttribute(nullptr), nullptr);
    // An element without attributes answers null as well, so a loop over attributes needs no
    // separate check for an empty list.
    EXPECT_EQ(reader.GetFirstAttribute(reader.GetRootElement()), nullptr);
    EXPECT_EQ(reader.NextAttribute(nullptr), nullptr);
    EXPECT_EQ(reader.GetAttribute(nullptr, name, value), 0);
    EXPECT_EQ(reader.GetAttribute(nullptr, name, nValue), 0);
    EXPECT_EQ(name, L"unchanged");
    EXPECT_EQ(value, L"unchanged");
    EXPECT_EQ(nValue, 9u);
}

// `n` attributes "<name>0" .. ("<name>N-1") with empty values, each after a blank.
std::string Attributes(std::size_t n, const std::string& name = "a") {
    // Attributes(2) gives the text a0="" a1="" with a blank before each. Thanks to the leading
    // blank it can be appended straight to "<r" or to another attribute.
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += " " + name + std::to_string(i) + "=\"\"";
    }
    return text;
}

// Copies each char into one code unit, which is right only for ASCII. Text with multi-byte UTF-8
// characters would come out as wrong units.
std::u16string Widen16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

TEST(XmlReaderTest, StartTagsOfMoreThanAThousandAttributesAreRefused) {
    const std::string declaration = kUtf8Declaration;
    const std::string crowded = "<e" + Attributes(1001) + "/>";
    // Every row has one tag with 1001 attributes, counted in different ways: the third has one
    // plus 1000 others. The rows vary what surrounds the tag and how it is encoded, and all must
    // end in the same message, including the one whose tag is never closed.
    const std::string refused[] = {
        declaration + "<r>" + crowded + "</r>",
        declaration + "<r" + Attributes(1001, "xmlns:p") + "/>",  // declarations count too
        declaration + "<r a=\"1\"" + Attributes(1000, "b") + "/>",
        // Markup that holds quotes or "<" before the tag does not hide it.
        declaration + "<!DOCTYPE r [<!-- it's --><!ENTITY x '>\"'><?p ' ?>]><r><!-- ' -->" +
            "<![CDATA[ <' ]]><?p \" ?>" + crowded + "</r>",
        // A tag that the parser finds broken still has its attributes compared.
        declaration + "<r" + Attributes(1001) + " <x/>",
        Utf16Le(Widen16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>" + crowded + "</r>")),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>" + crowded + "</r>",
        // In UTF-7 the markup need not be ASCII: "+ADw-" is a "<".
        "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r>+ADw-e" + Attributes(1001) + "/></r>",
    };
    for (const std::string& doc : refused) {
        XmlReader reader;
        StderrPipe err;
        EXPECT_EQ(LoadText(reader, doc), 0) << doc.substr(0, 80);
        EXPECT_EQ(err.Take(),
                  "[XmlDoc] Load from memory (an element has more than 1000 attributes)\n");
        EXPECT_EQ(reader.GetRootElement(), nullptr);
    }

    // Exactly a thousand, and "=" outside tags or inside values, load.
    const std::string equals(2000, '=');
    const std::string loaded[] = {
        declaration + "<r" + Attributes(1000) + "/>",
        declaration + "<!DOCTYPE r [<!ENTITY x '" + equals + "'>]><r a='" + equals + "'>" + equals +
            "<!--" + equals + "--><![CDATA[" + equals + "]]><?p " + equals + "?></r>",
    };
    for (const std::string& doc : loaded) {
        XmlReader reader;
        EXPECT_EQ(LoadText(reader, doc), 1) << doc.substr(0, 80);
    }
    XmlReader reader;
    ASSERT_EQ(LoadText(reader, loaded[0]), 1);
    std::size_t nAttributes = 0;
    // Walks the attributes to make sure that a document at the limit is loaded whole and not cut
    // short.
    for (auto* pAttr = reader.GetFirstAttribute(reader.GetRootElement()); pAttr;
         pAttr = reader.NextAttribute(pAttr)) {
        ++nAttributes;
    }
    EXPECT_EQ(nAttributes, 1000u);

    ScratchDir dir;
    { std::ofstream(dir / "crowded.xml") << refused[0]; }
    XmlReader fromFile;
    StderrPipe err;
    EXPECT_EQ(fromFile.Load(dir.Wide() + L"/crowded.xml"), 0);
    EXPECT_EQ(err.Take(), "[XmlDoc] Load from file (" + (dir / "crowded.xml") +
                              " has an element with more than 1000 attributes)\n");
}

TEST(XmlReaderTest, LoadsFilesByWidePath) {
    ScratchDir dir;
    // The path is wide and the file is created under the UTF-8 bytes of the same name, so the load
    // succeeds only if the reader turns the path into UTF-8.
    const std::wstring path = dir.Wide() + L"/d\u00e9j\u00e0 \u65e5.xml";
    {
        std::ofstream(dir / "d\xc3\xa9j\xc3\xa0 \xe6\x97\xa5.xml")
            << kUtf8Declaration << "<r>t</r>";
    }
    XmlReader reader;
    ASSERT_EQ(reader.Load(path), 1);
    EXPECT_EQ(Entity(reader, reader.GetRootElement()), L"t");
    EXPECT_EQ(reader.Load(path), 0);

    // Neither a missing file nor a directory is read, and neither gives a message.
    for (const wchar_t* name : {L"missing.xml", L""}) {
        XmlReader missing;
        StderrPipe err;
        EXPECT_EQ(missing.Load(dir.Wide() + L"/" + name), 0);
        EXPECT_EQ(err.Take(), "");
        EXPECT_EQ(missing.GetRootElement(), nullptr);
    }
}

TEST(XmlReaderTest, APathNamesOnlyItsOwnFile) {
    ScratchDir dir;
    { std::ofstream(dir / "aA.xml") << kUtf8Declaration << "<r>t</r>"; }
    // Neither names an existing file, although each reads as a URL of aA.xml.
    const std::wstring paths[] = {
        dir.Wide() + L"/a%41.xml",
        L"file://" + dir.Wide() + L"/aA.xml",
    };
    for (const auto& path : paths) {
        XmlReader reader;
        EXPECT_EQ(reader.Load(path), 0) << std::string(path.begin(), path.end());
        EXPECT_EQ(reader.GetRootElement(), nullptr);
    }
    // The control for the loop above: the file can be loaded under its own name, so the refusals
    // come from the other spellings. In a URL, %41 would stand for "A".
    XmlReader reader;
    EXPECT_EQ(reader.Load(dir.Wide() + L"/aA.xml"), 1);
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(XmlWriterTest, StateRules) {
    XmlWriter writer;
    // Empty: nothing to write into, no bytes.
    unsigned int nSize = 99;
    // The size is set to 0 along with the null pointer, replacing the 99, so a caller that looks
    // only at the size reads nothing.
    EXPECT_EQ(writer.GetXmlBuffer(nSize), nullptr);
    EXPECT_EQ(nSize, 0u);
    EXPECT_EQ(writer.EndDocument(), 0);
    EXPECT_EQ(writer.BeginElement(L"a"), 0);
    EXPECT_EQ(writer.EndElement(), 0);
    EXPECT_EQ(writer.WriteElement(L"a", L"b"), 0);
    EXPECT_EQ(writer.WriteElement(L"a", 1u), 0);
    EXPECT_EQ(writer.WriteElementEntity(L"a", 1), 0);
    EXPECT_EQ(writer.WriteEntity(L"b"), 0);
    EXPECT_EQ(writer.WriteAttribute(L"a", L"b"), 0);
    EXPECT_EQ(writer.WriteComment(L"c"), 0);

    // Writing: a second BeginDocument fails and the first document goes on.
    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    EXPECT_EQ(writer.BeginElement(L"first"), 1);
    EXPECT_EQ(writer.BeginDocument("UTF-8"), 0);
    EXPECT_EQ(writer.WriteEntity(L"x"), 1);
    ASSERT_EQ(writer.EndDocument(), 1);
    EXPECT_EQ(Bytes(writer), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<first>x</first>\n");

    // Finished: no more writing, the bytes stay; the next document replaces them.
    EXPECT_EQ(writer.EndDocument(), 0);
    EXPECT_EQ(writer.WriteEntity(L"y"), 0);
    EXPECT_EQ(Bytes(writer), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<first>x</first>\n");
    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    // An empty text through WriteElement gives a start tag and an end tag, <second></second>, and
    // not the short form that an element gets when nothing at all is written into it.
    EXPECT_EQ(writer.WriteElement(L"second", L""), 1);
    ASSERT_EQ(writer.EndDocument(), 1);
    EXPECT_EQ(Bytes(writer), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<second></second>\n");

    // Close while writing releases everything; a new document starts afresh.
    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    EXPECT_EQ(writer.BeginElement(L"dropped"), 1);
    writer.Close();
    EXPECT_EQ(writer.GetXmlBuffer(nSize), nullptr);
    EXPECT_EQ(writer.WriteEntity(L"y"), 0);
    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    EXPECT_EQ(writer.EndDocument(), 1);
    // A document without a root is accepted: one line break follows the declaration and
    // EndDocument adds the other. Nothing of the dropped element is left.
    EXPECT_EQ(Bytes(writer), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n");
}

TEST(XmlWriterTest, UnknownEncodingLeavesTheWriterEmpty) {
    XmlWriter writer;
    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    ASSERT_EQ(writer.EndDocument(), 1);
    // The writer holds a finished document when the loop starts. A start that fails throws those
    // bytes away, so the checks below find no buffer rather than the old document.
    for (const char* encoding : {"no-such-encoding", ""}) {
        StderrPipe err;
        EXPECT_EQ(writer.BeginDocument(encoding), 0);
        EXPECT_EQ(err.Take(), "") << encoding;  // the writer prints no message
    }
    unsigned int nSize = 99;
    EXPECT_EQ(writer.GetXmlBuffer(nSize), nullptr);
    EXPECT_EQ(nSize, 0u);
    EXPECT_EQ(writer.EndDocument(), 0);
    EXPECT_EQ(writer.BeginDocument("ISO-8859-1"), 1);
}

// A writer that counts the calls of its virtual Close.
class CountingWriter : public XmlWriter {
public:
    // Passes the call on after counting it, since the base class still has to release what the
    // writer holds.
    void Close() override {
        ++nCloses;
        XmlWriter::Close();
    }
    int nCloses = 0;
};

TEST(XmlWriterTest, FailedBeginDocumentGoesThroughTheVirtualClose) {
    CountingWriter counting;
    // The calls go through a reference to the base class, as in code that knows only XmlWriter, so
    // the override is reached only by virtual dispatch.
    XmlWriter& writer = counting;
    {
        StderrPipe libxml2Report;
        EXPECT_EQ(writer.BeginDocument("no-such-encoding"), 0);
    }
    EXPECT_EQ(counting.nCloses, 1);
    // The object has to remain a CountingWriter after the failure; a cleanup that rebuilt the base
    // part in place would change its dynamic type.
    EXPECT_NE(dynamic_cast<CountingWriter*>(&writer), nullptr);
    EXPECT_EQ(writer.BeginDocument("UTF-8"), 1);
    // The count stays at 1, because a start that succeeds on an empty writer has nothing to close.
    EXPECT_EQ(counting.nCloses, 1);
}

TEST(XmlWriterTest, TextsThatCannotBeConvertedFailWhereLibxml2RefusesThem) {
    // No Unicode character, or one that XML does not allow (written as it stands, it would make
    // the document unreadable).
    for (const wchar_t c :
         {wchar_t{0xD800}, wchar_t{0xDFFF}, static_cast<wchar_t>(0x110000),
          static_cast<wchar_t>(0x7FFFFFFF), wchar_t{0x1}, wchar_t{0x8}, wchar_t{0xB}, wchar_t{0xC},
          wchar_t{0x1F}, wchar_t{0xFFFE}, wchar_t{0xFFFF}}) {
        // The values are surrogates without a partner, numbers above 0x10FFFF, control characters
        // and the two noncharacters FFFE and FFFF. Each gets a writer of its own, so no refusal
        // can be the result of an earlier one.
        XmlWriter writer;
        ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
        // The cast makes the character print as a hexadecimal number; C++20 has no output of a
        // wchar_t to a narrow stream.
        EXPECT_EQ(writer.WriteElementEntity(L"e", std::wstring(L"a") + c), 0)
            << std::hex << static_cast<std::uint32_t>(c);
    }
    const std::wstring bad(1, static_cast<wchar_t>(0x110000));  // no Unicode character
    const std::string doc = WriteDocument("UTF-8", [&](XmlWriter& w) {
        // The attributes are tried first, while the start tag of the root is open. That "b" is
        // written after two refusals, and that "after" lands directly under the root, shows that
        // no refused call leaves an attribute or element open.
        EXPECT_EQ(w.WriteAttribute(L"a", bad), 0);  // writes nothing, leaves nothing open
        EXPECT_EQ(w.WriteAttribute(bad, L"1"), 0);
        EXPECT_EQ(w.WriteAttribute(L"b", L"1"), 1);
        EXPECT_EQ(w.WriteElementEntity(L"e", bad), 0);  // the element is closed all the same
        EXPECT_EQ(w.WriteElement(L"v", bad), 1);        // written empty
        EXPECT_EQ(w.BeginElement(bad), 0);
        EXPECT_EQ(w.BeginElement(L""), 0);
        EXPECT_EQ(w.WriteEntity(bad), 0);
        EXPECT_EQ(w.WriteComment(bad), 0);
        EXPECT_EQ(w.WriteElementEntity(L"after", L"t"), 1);
        // The carriage return is written as &#13;, because a parser turns a bare one into a line
        // feed and the text would not come back unchanged. Tab and line feed can stand as they
        // are.
        EXPECT_EQ(w.WriteElementEntity(L"ws", L"\t\n\r\uFFFD"), 1);  // allowed
    });
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r b=\"1\"><e/><v/><after>t</after>"
              "<ws>\t\n&#13;\xef\xbf\xbd</ws></r>\n");
}

TEST(XmlWriterTest, CommentsThatWouldEndEarlyAreRefused) {
    // XML forbids "--" inside a comment and a "-" at its end: "a-" would give <!--a--->. Single
    // hyphens elsewhere are fine, so "-a-b" passes, and so does an empty comment.
    const struct {
        const wchar_t* text;
        int nAnswer;
    } cases[] = {
        {L" --><evil/><!-- ", 0}, {L"a--b", 0}, {L"a-", 0}, {L"-", 0}, {L"-a-b", 1}, {L"", 1},
    };
    for (const auto& c : cases) {
        const std::string doc = WriteDocument("UTF-8", [&](XmlWriter& w) {
            EXPECT_EQ(w.WriteComment(c.text), c.nAnswer);
            // Follows the comment in each case, to show that a refusal leaves the writer usable
            // and the root open.
            EXPECT_EQ(w.WriteElement(L"after", L"t"), 1);
        });
        const std::wstring text = c.text;
        const std::string written =
            c.nAnswer ? "<!--" + std::string(text.begin(), text.end()) + "-->" : "";
        EXPECT_EQ(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>" + written +
                           "<after>t</after></r>\n")
            << doc;
    }
}

TEST(XmlWriterTest, NamesThatAreNoXmlNamesAreRefused) {
    for (const wchar_t* name : {L"a b", L"a>", L"x y=\"1\"", L"a><evil/", L"1a", L" a"}) {
        // Each name would break the markup or add to it, such as a second attribute or another
        // element. All four ways to write a name must refuse it and leave no trace, so the root
        // stays empty.
        const std::string doc = WriteDocument("UTF-8", [&](XmlWriter& w) {
            EXPECT_EQ(w.WriteAttribute(name, L"v"), 0);
            EXPECT_EQ(w.BeginElement(name), 0);
            EXPECT_EQ(w.WriteElement(name, L"v"), 0);
            EXPECT_EQ(w.WriteElementEntity(name, L"v"), 0);
        });
        EXPECT_EQ(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n")
            << std::string(name, name + std::wcslen(name));
    }
    const std::string doc = WriteDocument("UTF-8", [](XmlWriter& w) {
        EXPECT_EQ(w.WriteAttribute(L"x:a", L"v"), 1);
        EXPECT_EQ(w.WriteElement(L"_a.b-c", L"v"), 1);
        EXPECT_EQ(w.WriteElementEntity(L"\u00e9l", L"v"), 1);
    });
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<r x:a=\"v\"><_a.b-c>v</_a.b-c><\xc3\xa9l>v</\xc3\xa9l></r>\n");
}

TEST(XmlWriterTest, NamesMustBeQualifiedNames) {
    // A name with colons is one name or two joined by one colon, and an element does not take the
    // prefix of namespace declarations: anything else gives a document that namespaces refuse.
    const struct {
        const wchar_t* name;
        int nElement, nAttribute;
    } cases[] = {
        {L"a:b:c", 0, 0},    {L":a", 0, 0},        {L"a:", 0, 0},    {L"a::b", 0, 0},
        {L":", 0, 0},        {L"xmlns:foo", 0, 1}, {L"xmlns", 1, 1}, {L"p:a", 1, 1},
        {L"xmlnsx:a", 1, 1}, {L"XMLNS:a", 1, 1},
    };
    for (const auto& c : cases) {
        const std::string name(c.name, c.name + std::wcslen(c.name));
        const std::string doc = WriteDocument("UTF-8", [&](XmlWriter& w) {
            EXPECT_EQ(w.WriteAttribute(c.name, L"urn:v"), c.nAttribute) << name;
            EXPECT_EQ(w.BeginElement(c.name), c.nElement) << name;
            // Only an element that was really begun may be ended. After a refused one, EndElement
            // would close the root and the following calls would write outside it.
            if (c.nElement) {
                EXPECT_EQ(w.EndElement(), 1);
            }
            EXPECT_EQ(w.WriteElement(c.name, L"v"), c.nElement) << name;
            EXPECT_EQ(w.WriteElementEntity(c.name, L"v"), c.nElement) << name;
        });
        // Follows the calls in order: the attribute if accepted, then the element without content
        // from BeginElement, then two with the text "v". For "p:a" the root holds
        // <p:a/><p:a>v</p:a><p:a>v</p:a>.
        std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r";
        if (c.nAttribute) {
            expected += " " + name + "=\"urn:v\"";
        }
        if (c.nElement) {
            expected += "><" + name + "/><" + name + ">v</" + name + "><" + name + ">v</" + name +
                        "></r>\n";
        } else {
            expected += "/>\n";
        }
        EXPECT_EQ(doc, expected) << name;
    }
}

TEST(XmlWriterTest, GetXmlBufferWhileWritingHoldsWhatWasPassedOn) {
    XmlWriter writer;
    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    EXPECT_EQ(writer.BeginElement(L"r"), 1);
    unsigned int nSize = 0;
    const std::string partial = Bytes(writer);
    // Asks whether the partial bytes are a beginning of the expected text; rfind at position 0
    // compares nowhere else. How much the writer has passed on by now is left open, so even an
    // empty part is accepted, as long as the buffer is not null.
    EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r").rfind(partial, 0), 0u);
    EXPECT_NE(writer.GetXmlBuffer(nSize), nullptr);
}

TEST(XmlWriterTest, SaveWritesTheBytesAndReportsFailures) {
    ScratchDir dir;
    XmlWriter writer;
    // Without a document there is nothing to save, and the failure has to come before a file is
    // created.
    EXPECT_EQ(writer.Save(dir.Wide() + L"/none.xml"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.xml"));

    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    EXPECT_EQ(writer.WriteElementEntity(L"r", L"\u00e9"), 1);
    ASSERT_EQ(writer.EndDocument(), 1);

    const std::wstring path = dir.Wide() + L"/\u65e5.xml";
    EXPECT_EQ(writer.Save(path), 1);
    EXPECT_EQ(ReadFile(dir / "\xe6\x97\xa5.xml"), Bytes(writer));
    XmlReader reader;
    ASSERT_EQ(reader.Load(path), 1);
    EXPECT_EQ(Entity(reader, reader.GetRootElement()), L"\u00e9");

    // Missing directories are not created on the way to the file.
    EXPECT_EQ(writer.Save(dir.Wide() + L"/no/such/dir.xml"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));

    // A full disk: the bytes cannot be written out.
    if (access("/dev/full", W_OK) == 0) {
        // This Linux device can be opened but fails every write for lack of space, so Save has to
        // notice an error that appears only when the bytes go out.
        EXPECT_EQ(writer.Save(L"/dev/full"), 0);
    }
}

// A FIFO that no process holds open is neither loaded nor saved to, and neither waits for a
// partner.
TEST(XmlFileTest, FifoIsNeitherLoadedNorSavedToAndNothingWaits) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo.xml";
    ASSERT_TRUE(QuarnTest::MakeFifo(fifo));
    XmlReader reader;
    int result = -1;
    // Opening a FIFO normally blocks until another process opens its other end, so the load runs
    // under a helper that checks that it returns. The ASSERT matters because result says something
    // only if the call came back; its starting value of -1 is neither answer of Load.
    ASSERT_TRUE(QuarnTest::ReturnsWithoutPartner(
        fifo, [&] { result = reader.Load(dir.Wide() + L"/fifo.xml"); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reader.GetRootElement(), nullptr);

    XmlWriter writer;
    ASSERT_EQ(writer.BeginDocument("UTF-8"), 1);
    EXPECT_EQ(writer.WriteElementEntity(L"r", L"x"), 1);
    ASSERT_EQ(writer.EndDocument(), 1);
    ASSERT_TRUE(QuarnTest::ReturnsWithoutPartner(
        fifo, [&] { result = writer.Save(dir.Wide() + L"/fifo.xml"); }));
    EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------------------------------------
// Numbers

// Puts the thread's floating-point rounding mode back as it was.
class RoundingModeGuard {
public:
    ~RoundingModeGuard() { std::fesetround(m_nSaved); }

private:
    // Read when the guard is constructed, so the guard has to be declared before the mode is
    // changed. The mode then goes back even when an ASSERT leaves the test early.
    int m_nSaved = std::fegetround();
};

// A double is written as "%lf" writes it, rounded in the thread's rounding mode.
TEST(XmlWriterTest, DoublesAreRoundedInTheCurrentRoundingMode) {
    // The double nearest to 0.1 is slightly above it, so rounding upward gives 0.100001, and -0.1
    // mirrors this when rounding downward. The double for 5e-7 lies just below half of the last
    // decimal, so to nearest gives 0.000000 and only upward gives 0.000001.
    const struct {
        int nMode;
        const char* name;
        const char* a;  // 0.1
        const char* b;  // -0.1
        const char* c;  // 5e-7
    } cases[] = {
        {FE_TONEAREST, "to nearest", "0.100000", "-0.100000", "0.000000"},
        {FE_UPWARD, "upward", "0.100001", "-0.100000", "0.000001"},
        {FE_DOWNWARD, "downward", "0.100000", "-0.100001", "0.000000"},
        {FE_TOWARDZERO, "toward zero", "0.100000", "-0.100000", "0.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string doc;
        {
            RoundingModeGuard guard;
            ASSERT_EQ(std::fesetround(c.nMode), 0);
            doc = WriteDocument("UTF-8", [](XmlWriter& w) {
                EXPECT_EQ(w.WriteAttribute(L"a", 0.1), 1);
                EXPECT_EQ(w.WriteElementEntity(L"b", -0.1), 1);
                EXPECT_EQ(w.BeginElement(L"c"), 1);
                EXPECT_EQ(w.WriteEntity(5e-7), 1);
                EXPECT_EQ(w.EndElement(), 1);
            });
        }
        // Compared after the inner block has ended, so that the test framework runs in the usual
        // rounding mode again.
        EXPECT_EQ(doc, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"") + c.a +
                           "\"><b>" + c.b + "</b><c>" + c.c + "</c></r>\n");
    }
}

// ---- Child ranges ----------------------------------------------------------------------------

static_assert(std::forward_iterator<XmlReader::ChildIterator>);
// A forward range may be walked more than once, which the algorithm test below relies on when it
// counts and then searches in the same range.
static_assert(std::ranges::forward_range<XmlReader::ChildRange>);

// The element tree below `pParent` as "name(children)", walked with ChildElement and NextElement.
std::wstring TreeBySiblings(XmlReader& reader, XmlReader::Element* pParent) {
    // For a root holding <a><b/></a><c/> the result is a(b())c(); the parent's own name is not
    // part of it. Each level of the recursion has its own name variable, so the walk below an
    // element cannot overwrite the name in use above it.
    std::wstring tree;
    std::wstring name;
    for (XmlReader::Element* p = reader.ChildElement(pParent, &name); p;
         p = reader.NextElement(p, &name)) {
        tree += name + L"(" + TreeBySiblings(reader, p) + L")";
    }
    return tree;
}

// The same tree walked with the child ranges.
std::wstring TreeByRanges(XmlReader& reader, XmlReader::Element* pParent) {
    std::wstring tree;
    // The iterator gives only the handle, so the name is fetched separately here, whereas the
    // sibling walk receives it together with the element.
    for (XmlReader::Element* p : reader.Children(pParent)) {
        tree += Name(reader, p) + L"(" + TreeByRanges(reader, p) + L")";
    }
    return tree;
}

TEST(XmlChildRangeTest, WalksTheSameElementsAsChildElementAndNextElement) {
    struct Case {
        const char* pszBody;
        const wchar_t* pszTree;
    };
    // Text, comments, processing instructions and CDATA sections between elements are skipped by
    // both walks. The expected tree is given as a constant, so the two walks cannot pass by being
    // wrong in the same way.
    const Case cases[] = {
        {"<r/>", L""},
        {"<r>text only</r>", L""},
        {"<r><a/></r>", L"a()"},
        {"<r> <a/> <!--c--> <?pi x?> <![CDATA[d]]> <b>t</b> </r>", L"a()b()"},
        {"<r><a><b><c/></b><d/></a><e/></r>", L"a(b(c())d())e()"},
        {"<r><x:a xmlns:x=\"urn:x\"/><a/></r>", L"a()a()"},  // local names
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszBody);
        XmlReader reader;
        ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) + c.pszBody), 1);
        XmlReader::Element* pRoot = reader.GetRootElement();
        EXPECT_EQ(TreeBySiblings(reader, pRoot), c.pszTree);
        EXPECT_EQ(TreeByRanges(reader, pRoot), c.pszTree);
    }
}

TEST(XmlChildRangeTest, NullParentOrNoDocumentGivesAnEmptyRange) {
    XmlReader reader;
    // No document is loaded yet, so the root is null. The iterators come from two different ranges
    // and must still compare equal, since every empty range begins at the common end.
    EXPECT_TRUE(reader.Children(reader.GetRootElement()).begin() == reader.Children(nullptr).end());
    ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) + "<r><a/></r>"), 1);
    EXPECT_EQ(std::ranges::distance(reader.Children(nullptr)), 0);
    EXPECT_EQ(std::ranges::distance(reader.Children(reader.GetRootElement())), 1);
}

TEST(XmlChildRangeTest, WorksWithTheRangeAlgorithms) {
    XmlReader reader;
    ASSERT_EQ(LoadText(reader, std::string(kUtf8Declaration) + "<r><a/><b/><a/><c/></r>"), 1);
    const XmlReader::ChildRange children = reader.Children(reader.GetRootElement());
    EXPECT_EQ(std::ranges::count_if(children,
                                    [&](XmlReader::Element* p) { return Name(reader, p) == L"a"; }),
              2);
    // The search starts from the beginning again although count_if has already gone through the
    // range. The found iterator stands behind a, b and a, hence the distance of 3.
    auto it = std::ranges::find_if(children,
                                   [&](XmlReader::Element* p) { return Name(reader, p) == L"c"; });
    ASSERT_NE(it, children.end());
    EXPECT_EQ(std::ranges::distance(children.begin(), it), 3);
}

}  // namespace
