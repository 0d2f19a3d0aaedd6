// XmlReader and XmlWriter against the same work done with bare libxml2 calls, on a 10 MiB
// document. Each reference runs first; the Quarn benchmark after it reports its time per
// document as a multiple of the reference's ("x_libxml2").

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "quarn/xmlreader.h"
#include "quarn/xmlwriter.h"

namespace {

constexpr std::size_t kDocumentBytes = 10u << 20;

// The content of one item of the document, in both forms of text.
struct Item {
    unsigned int nId;
    double dValue;
    std::string strName, strTitle, strText;
    std::wstring wstrName, wstrTitle, wstrText;
};

std::wstring Widen(const std::string& strAscii) {
    return std::wstring(strAscii.begin(), strAscii.end());
}

std::string FixedText(double dValue) {
    char szText[400];
    std::snprintf(szText, sizeof szText, "%lf", dValue);
    return szText;
}

// Items whose written form adds up to 10 MiB. The titles hold non-ASCII characters.
const std::vector<Item>& Items() {
    static const std::vector<Item> items = [] {
        std::vector<Item> result;
        std::size_t nBytes = 0;
        for (unsigned int n = 0; nBytes < kDocumentBytes; ++n) {
            Item item;
            item.nId = n;
            item.dValue = n * 0.25;
            item.strName = "item-" + std::to_string(n);
            item.wstrName = Widen(item.strName);
            item.strTitle = "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac " + std::to_string(n);
            item.wstrTitle = L"Caf\u00e9 \u65e5\u672c " + std::to_wstring(n);
            item.strText = "A line of plain text that describes item number " + std::to_string(n) +
                           " & its neighbours <in> the list.";
            item.wstrText = Widen(item.strText);
            // The markup around the values, and the escapes of "&", "<" and ">" in the text.
            const std::size_t nMarkup = 64, nEscapes = 10;
            nBytes += nMarkup + std::to_string(n).size() + item.strName.size() +
                      FixedText(item.dValue).size() + item.strTitle.size() + item.strText.size() +
                      nEscapes;
            result.push_back(std::move(item));
        }
        return result;
    }();
    return items;
}

// ---------------------------------------------------------------------------------------------
// Writing

const xmlChar* X(const std::string& str) {
    return reinterpret_cast<const xmlChar*>(str.c_str());
}

// Bare xmlTextWriter calls, numbers formatted as XmlWriter formats them.
std::string WriteWithLibxml2() {
    xmlBufferPtr pBuffer = xmlBufferCreate();
    xmlTextWriterPtr pWriter = xmlNewTextWriterMemory(pBuffer, 0);
    xmlTextWriterStartDocument(pWriter, nullptr, "UTF-8", nullptr);
    xmlTextWriterStartElement(pWriter, X("items"));
    for (const Item& item : Items()) {
        xmlTextWriterStartElement(pWriter, X("item"));
        xmlTextWriterWriteAttribute(pWriter, X("id"),
                                    X(std::to_string(static_cast<int>(item.nId))));
        xmlTextWriterWriteAttribute(pWriter, X("name"), X(item.strName));
        xmlTextWriterWriteAttribute(pWriter, X("value"), X(FixedText(item.dValue)));
        xmlTextWriterStartElement(pWriter, X("title"));
        xmlTextWriterWriteString(pWriter, X(item.strTitle));
        xmlTextWriterEndElement(pWriter);
        xmlTextWriterWriteElement(pWriter, X("text"), X(item.strText));
        xmlTextWriterEndElement(pWriter);
    }
    xmlTextWriterEndDocument(pWriter);
    xmlFreeTextWriter(pWriter);
    std::string strDocument(reinterpret_cast<const char*>(xmlBufferContent(pBuffer)),
                            static_cast<std::size_t>(xmlBufferLength(pBuffer)));
    xmlBufferFree(pBuffer);
    return strDocument;
}

std::size_t WriteWithQuarn(Quarn::XmlWriter& writer) {
    writer.BeginDocument("UTF-8");
    writer.BeginElement(L"items");
    for (const Item& item : Items()) {
        writer.BeginElement(L"item");
        writer.WriteAttribute(L"id", item.nId);
        writer.WriteAttribute(L"name", item.wstrName);
        writer.WriteAttribute(L"value", item.dValue);
        writer.WriteElementEntity(L"title", item.wstrTitle);
        writer.WriteElement(L"text", item.wstrText);
        writer.EndElement();
    }
    writer.EndDocument();
    unsigned int nSize = 0;
    writer.GetXmlBuffer(nSize);
    return nSize;
}

const std::string& Document() {
    static const std::string strDocument = WriteWithLibxml2();
    return strDocument;
}

// Seconds per iteration of the reference that ran last, for the ratio of the Quarn benchmark.
double g_dReferenceSeconds = 0;

using Clock = std::chrono::steady_clock;

double SecondsPerIteration(Clock::time_point start, const benchmark::State& state) {
    return std::chrono::duration<double>(Clock::now() - start).count() /
           static_cast<double>(state.iterations());
}

void ReportDocument(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}

void ReportRatio(benchmark::State& state, Clock::time_point start) {
    ReportDocument(state);
    if (g_dReferenceSeconds > 0)
        state.counters["x_libxml2"] = SecondsPerIteration(start, state) / g_dReferenceSeconds;
}

void BM_Write_Libxml2(benchmark::State& state) {
    Items();
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteWithLibxml2().size());
    g_dReferenceSeconds = SecondsPerIteration(start, state);
    ReportDocument(state);
}

void BM_Write_XmlWriter(benchmark::State& state) {
    Items();
    Quarn::XmlWriter writer;
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteWithQuarn(writer));
    ReportRatio(state, start);
}

// ---------------------------------------------------------------------------------------------
// Loading and walking: every element's name and text, every attribute's name and value

std::size_t WalkLibxml2(const xmlNode* pNode) {
    std::size_t nChars = 0;
    for (; pNode != nullptr; pNode = pNode->next) {
        if (pNode->type != XML_ELEMENT_NODE)
            continue;
        nChars += static_cast<std::size_t>(xmlStrlen(pNode->name));
        if (pNode->children != nullptr && pNode->children->type == XML_TEXT_NODE)
            nChars += static_cast<std::size_t>(xmlStrlen(pNode->children->content));
        for (const xmlAttr* pAttr = pNode->properties; pAttr != nullptr; pAttr = pAttr->next) {
            nChars += static_cast<std::size_t>(xmlStrlen(pAttr->name));
            if (pAttr->children != nullptr && pAttr->children->type == XML_TEXT_NODE)
                nChars += static_cast<std::size_t>(xmlStrlen(pAttr->children->content));
        }
        nChars += WalkLibxml2(pNode->children);
    }
    return nChars;
}

std::size_t LoadAndWalkLibxml2() {
    const std::string& strDocument = Document();
    xmlDocPtr pDoc = xmlReadMemory(strDocument.data(), static_cast<int>(strDocument.size()),
                                   "noname.xml", nullptr, 0);
    const std::size_t nChars = WalkLibxml2(xmlDocGetRootElement(pDoc));
    xmlFreeDoc(pDoc);
    return nChars;
}

std::size_t WalkQuarn(Quarn::XmlReader& reader, Quarn::XmlReader::Element* pElement,
                      std::wstring& strName) {
    std::size_t nChars = 0;
    std::wstring strText, strAttrName, strValue;
    for (; pElement != nullptr; pElement = reader.NextElement(pElement, &strName)) {
        nChars += strName.size();
        if (reader.GetEntity(pElement, strText))
            nChars += strText.size();
        for (auto* pAttr = reader.GetFirstAttribute(pElement); pAttr != nullptr;
             pAttr = reader.NextAttribute(pAttr)) {
            if (reader.GetAttribute(pAttr, strAttrName, strValue))
                nChars += strAttrName.size() + strValue.size();
        }
        std::wstring strChildName;
        nChars += WalkQuarn(reader, reader.ChildElement(pElement, &strChildName), strChildName);
    }
    return nChars;
}

std::size_t LoadAndWalkQuarn(Quarn::XmlReader& reader) {
    const std::string& strDocument = Document();
    reader.Load(reinterpret_cast<const unsigned char*>(strDocument.data()),
                static_cast<unsigned int>(strDocument.size()));
    Quarn::XmlReader::Element* pRoot = reader.GetRootElement();
    std::wstring strName;
    reader.GetElement(pRoot, strName);
    const std::size_t nChars = WalkQuarn(reader, pRoot, strName);
    reader.Close();
    return nChars;
}

void BM_LoadWalk_Libxml2(benchmark::State& state) {
    Document();
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadAndWalkLibxml2());
    g_dReferenceSeconds = SecondsPerIteration(start, state);
    ReportDocument(state);
}

void BM_LoadWalk_XmlReader(benchmark::State& state) {
    Document();
    Quarn::XmlReader reader;
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadAndWalkQuarn(reader));
    ReportRatio(state, start);
}

}  // namespace

BENCHMARK(BM_LoadWalk_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWalk_XmlReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_XmlWriter)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
