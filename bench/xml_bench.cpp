// XmlReader and XmlWriter against the same work done with bare libxml2 calls, on a 10 MiB
// document.
//
// Both writers do the same work in an iteration: a fresh libxml2 buffer for the document, the
// previous document's freed, the document kept in that buffer until the next one (XmlWriter's
// BeginDocument frees its last document and starts a new buffer); they write the same bytes.
//
// BM_Write_Libxml2 and BM_LoadWalk_Libxml2 time the reference alone. BM_Write_XmlWriter and
// BM_LoadWalk_XmlReader time the library, and in every iteration also run the reference right
// before and right after it with the benchmark's timer paused, so that a change of the machine's
// load falls on both alike. Their counters: ref_ms, the reference's milliseconds per iteration in
// those same iterations, and x_libxml2, the library's time as a multiple of the reference's; both
// from the thread's CPU time. Unless told otherwise the program repeats each benchmark 5 times,
// each repetition for at least a second of timed iterations, and prints the median, minimum and
// maximum of the repetitions.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_repeat.h"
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

// A document written by libxml2, in the buffer that it was written to.
using Libxml2Buffer = std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)>;

// Bare xmlTextWriter calls into a fresh buffer, numbers formatted as XmlWriter formats them.
Libxml2Buffer WriteWithLibxml2() {
    Libxml2Buffer buffer(xmlBufferCreate(), xmlBufferFree);
    xmlTextWriterPtr pWriter = xmlNewTextWriterMemory(buffer.get(), 0);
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
    return buffer;
}

// Frees the document that `kept` holds, then writes the next one into it, as XmlWriter does; the
// document's size.
std::size_t RewriteWithLibxml2(Libxml2Buffer& kept) {
    kept.reset();
    kept = WriteWithLibxml2();
    return static_cast<std::size_t>(xmlBufferLength(kept.get()));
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
    static const std::string strDocument = [] {
        const Libxml2Buffer buffer = WriteWithLibxml2();
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                           static_cast<std::size_t>(xmlBufferLength(buffer.get())));
    }();
    return strDocument;
}

// CPU seconds of the calling thread.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ReportDocument(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}

// Times `library()` as the benchmark's iterations, and `reference()` right before and right after
// it in each of them with the timer paused; the reference's time of an iteration is the mean of
// its two runs.
template <typename Library, typename Reference>
void Compare(benchmark::State& state, Library library, Reference reference) {
    double dLibrary = 0, dReference = 0;
    const auto measureReference = [&] {
        state.PauseTiming();
        const double dStart = ThreadSeconds();
        benchmark::DoNotOptimize(reference());
        dReference += (ThreadSeconds() - dStart) / 2;
        state.ResumeTiming();
    };
    for (auto _ : state) {
        measureReference();
        const double dStart = ThreadSeconds();
        benchmark::DoNotOptimize(library());
        dLibrary += ThreadSeconds() - dStart;
        measureReference();
    }
    ReportDocument(state);
    state.counters["ref_ms"] = dReference / static_cast<double>(state.iterations()) * 1e3;
    state.counters["x_libxml2"] = dLibrary / dReference;
}

void BM_Write_Libxml2(benchmark::State& state) {
    Document();
    Libxml2Buffer kept(nullptr, xmlBufferFree);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RewriteWithLibxml2(kept));
    }
    ReportDocument(state);
}

void BM_Write_XmlWriter(benchmark::State& state) {
    Document();
    Quarn::XmlWriter writer;
    Libxml2Buffer kept(nullptr, xmlBufferFree);
    Compare(
        state, [&] { return WriteWithQuarn(writer); }, [&] { return RewriteWithLibxml2(kept); });
    unsigned int nSize = 0;
    const unsigned char* pDocument = writer.GetXmlBuffer(nSize);
    if (std::string_view(reinterpret_cast<const char*>(pDocument), nSize) != Document()) {
        state.SkipWithError("XmlWriter wrote another document than libxml2");
    }
}

// ---------------------------------------------------------------------------------------------
// Loading and walking: every element's name and text, every attribute's name and value

std::size_t WalkLibxml2(const xmlNode* pNode) {
    std::size_t nChars = 0;
    for (; pNode != nullptr; pNode = pNode->next) {
        if (pNode->type != XML_ELEMENT_NODE) {
            continue;
        }
        nChars += static_cast<std::size_t>(xmlStrlen(pNode->name));
        if (pNode->children != nullptr && pNode->children->type == XML_TEXT_NODE) {
            nChars += static_cast<std::size_t>(xmlStrlen(pNode->children->content));
        }
        for (const xmlAttr* pAttr = pNode->properties; pAttr != nullptr; pAttr = pAttr->next) {
            nChars += static_cast<std::size_t>(xmlStrlen(pAttr->name));
            if (pAttr->children != nullptr && pAttr->children->type == XML_TEXT_NODE) {
                nChars += static_cast<std::size_t>(xmlStrlen(pAttr->children->content));
            }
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
        if (reader.GetEntity(pElement, strText)) {
            nChars += strText.size();
        }
        for (auto* pAttr = reader.GetFirstAttribute(pElement); pAttr != nullptr;
             pAttr = reader.NextAttribute(pAttr)) {
            if (reader.GetAttribute(pAttr, strAttrName, strValue)) {
                nChars += strAttrName.size() + strValue.size();
            }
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
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadAndWalkLibxml2());
    }
    ReportDocument(state);
}

void BM_LoadWalk_XmlReader(benchmark::State& state) {
    Document();
    Quarn::XmlReader reader;
    Compare(
        state, [&] { return LoadAndWalkQuarn(reader); }, LoadAndWalkLibxml2);
}

// A document whose root element holds 200 000 attributes, which XmlReader refuses before parsing
// it (libxml2 alone takes over a minute for it). The time is that of the refusal, bytes/s its rate.
void BM_Load_200000Attributes(benchmark::State& state) {
    std::string strDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r";
    for (int n = 0; n < 200000; ++n) {
        strDocument += " a" + std::to_string(n) + "=\"\"";
    }
    strDocument += "/>";
    const auto* pBytes = reinterpret_cast<const unsigned char*>(strDocument.data());
    const auto nBytes = static_cast<unsigned int>(strDocument.size());
    // Each refusal is reported on standard error: not here.
    const int nStderr = dup(STDERR_FILENO);
    const int nNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nNull, STDERR_FILENO);
    Quarn::XmlReader reader;
    for (auto _ : state) {
        if (reader.Load(pBytes, nBytes) != 0) {
            state.SkipWithError("the document was loaded");
            break;
        }
    }
    dup2(nStderr, STDERR_FILENO);
    close(nStderr);
    close(nNull);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * nBytes);
}

// Over the repetitions: the median, minimum and maximum of the times and counters.
void Document10MiB(benchmark::internal::Benchmark* pBenchmark) {
    pBenchmark->Unit(benchmark::kMillisecond);
    pBenchmark->ComputeStatistics("min", QuarnBench::Min)
        ->ComputeStatistics("max", QuarnBench::Max);
    pBenchmark->DisplayAggregatesOnly();
}

}  // namespace

BENCHMARK(BM_LoadWalk_Libxml2)->Apply(Document10MiB);
BENCHMARK(BM_LoadWalk_XmlReader)->Apply(Document10MiB);
BENCHMARK(BM_Write_Libxml2)->Apply(Document10MiB);
BENCHMARK(BM_Write_XmlWriter)->Apply(Document10MiB);
BENCHMARK(BM_Load_200000Attributes)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", QuarnBench::Min)
    ->ComputeStatistics("max", QuarnBench::Max)
    ->DisplayAggregatesOnly();

// Repeated, and each repetition at least a second long, unless the command line says otherwise.
int main(int argc, char** argv) {
    return QuarnBench::RunBenchmarks(argc, argv,
                                     {"--benchmark_repetitions=5", "--benchmark_min_time=1"});
}
