// XML: write a small document with Quarn::XmlWriter, then walk it with Quarn::XmlReader from the
// writer's bytes: elements, their texts and attributes.
#include <quarn/convert.h>
#include <quarn/xmlreader.h>
#include <quarn/xmlwriter.h>

#include <cstdio>
#include <string>

// Builds two camera elements in memory, each with a port attribute and an ip child, then parses
// the writer's buffer without a file between. The walk turns each camera into one line of text,
// and the exit code tells whether the lines match the expected ones.
int main() {
    Quarn::XmlWriter writer;
    writer.BeginDocument("UTF-8");
    writer.BeginElement(L"cameras");
    writer.BeginElement(L"camera");
    // The attribute belongs to the start tag, so it is written before the child element.
    writer.WriteAttribute(L"port", 80u);
    writer.WriteElement(L"ip", L"192.0.2.10");
    writer.EndElement();
    writer.BeginElement(L"camera");
    writer.WriteAttribute(L"port", 443u);
    writer.WriteElement(L"ip", L"192.0.2.11");
    writer.EndElement();
    writer.EndElement();
    if (!writer.EndDocument()) {
        return 1;
    }
    unsigned int nSize = 0;
    const unsigned char* pBytes = writer.GetXmlBuffer(nSize);

    Quarn::XmlReader reader;
    if (!reader.Load(pBytes, nSize)) {
        return 1;
    }
    std::wstring lines;
    std::wstring name;
    // Each step also stores the element's name, so name belongs to pCamera in the body.
    for (Quarn::XmlReader::Element* pCamera = reader.ChildElement(reader.GetRootElement(), &name);
         pCamera != nullptr; pCamera = reader.NextElement(pCamera, &name)) {
        std::wstring attribute, ip;
        unsigned int nPort = 0;
        // One call gives both the attribute's name and its value as a number, "port" and 80 for
        // the first camera.
        reader.GetAttribute(reader.GetFirstAttribute(pCamera), attribute, nPort);
        reader.GetEntity(reader.ChildElement(pCamera, nullptr), ip);
        lines += name + L" " + ip + L" " + attribute + L" " + std::to_wstring(nPort) + L"\n";
    }
    std::fputs(Quarn::wcs_to_utf8(lines).c_str(), stdout);
    return lines == L"camera 192.0.2.10 port 80\ncamera 192.0.2.11 port 443\n" ? 0 : 1;
}
