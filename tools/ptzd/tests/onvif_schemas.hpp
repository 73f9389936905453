// ONVIF's published schemas, as a set xmllint validates one answer against:
// the device, media, PTZ and imaging message schemas the shared folder
// holds, the message schemas of further WSDLs pulled out of their
// <wsdl:types>, a SOAP 1.2 fault schema of our own, so that a fault is
// checked as strictly as an answer, and stand-ins for the OASIS and W3C
// schemas the event service builds on (onvif_stand_ins.hpp).
//
// The folder is ../shared/onvif beside the project, or PTZD_ONVIF_SCHEMAS.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/onvif_stand_ins.hpp"

namespace ptzd_test {

// A WSDL whose embedded message schema joins the set: its namespace and
// where the WSDL lies under the folder's wsdl/ (the schema is written at
// the same place under the set, so its relative imports hold).
struct WsdlSchema {
  const char* ns;
  const char* path;  // "ver20/media/wsdl/media.wsdl"
};

inline const std::vector<WsdlSchema>& wsdl_schemas() {
  static const std::vector<WsdlSchema> schemas{
      {"http://www.onvif.org/ver20/media/wsdl", "ver20/media/wsdl/media.wsdl"},
      {"http://www.onvif.org/ver10/events/wsdl", "ver10/events/wsdl/event.wsdl"},
  };
  return schemas;
}

// Namespaces of the folder's own xsd/ set, by their files.
inline const std::vector<WsdlSchema>& shared_schemas() {
  static const std::vector<WsdlSchema> schemas{
      {"http://www.onvif.org/ver10/device/wsdl", "ver10/device/wsdl/devicemgmt.xsd"},
      {"http://www.onvif.org/ver10/media/wsdl", "ver10/media/wsdl/media.xsd"},
      {"http://www.onvif.org/ver20/imaging/wsdl", "ver20/imaging/wsdl/imaging.xsd"},
      {"http://www.onvif.org/ver20/ptz/wsdl", "ver20/ptz/wsdl/ptz.xsd"},
  };
  return schemas;
}

// SOAP 1.2's Fault as the envelope schema has it (Node and Role left out:
// ptzd sends neither), and the two types onvif.xsd takes from it.
inline constexpr const char* SOAP_FAULT_SCHEMA = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:env="http://www.w3.org/2003/05/soap-envelope"
    targetNamespace="http://www.w3.org/2003/05/soap-envelope" elementFormDefault="qualified">
  <xs:complexType name="Envelope"><xs:sequence>
    <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence><xs:anyAttribute namespace="##other" processContents="lax"/></xs:complexType>
  <xs:element name="Fault" type="env:Fault"/>
  <xs:complexType name="Fault"><xs:sequence>
    <xs:element name="Code" type="env:faultcode"/>
    <xs:element name="Reason" type="env:faultreason"/>
    <xs:element name="Detail" type="env:detail" minOccurs="0"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="faultreason"><xs:sequence>
    <xs:element name="Text" type="env:reasontext" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="reasontext"><xs:simpleContent><xs:extension base="xs:string">
    <xs:anyAttribute namespace="http://www.w3.org/XML/1998/namespace" processContents="skip"/>
  </xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="faultcode"><xs:sequence>
    <xs:element name="Value" type="env:faultcodeEnum"/>
    <xs:element name="Subcode" type="env:subcode" minOccurs="0"/>
  </xs:sequence></xs:complexType>
  <xs:simpleType name="faultcodeEnum"><xs:restriction base="xs:QName">
    <xs:enumeration value="env:DataEncodingUnknown"/>
    <xs:enumeration value="env:MustUnderstand"/>
    <xs:enumeration value="env:Receiver"/>
    <xs:enumeration value="env:Sender"/>
    <xs:enumeration value="env:VersionMismatch"/>
  </xs:restriction></xs:simpleType>
  <xs:complexType name="subcode"><xs:sequence>
    <xs:element name="Value" type="xs:QName"/>
    <xs:element name="Subcode" type="env:subcode" minOccurs="0"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="detail"><xs:sequence>
    <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence><xs:anyAttribute namespace="##other" processContents="lax"/></xs:complexType>
</xs:schema>
)";

class OnvifSchemas {
 public:
  // The folder, or "" when it is not there.
  static std::string folder() {
    const char* chosen = std::getenv("PTZD_ONVIF_SCHEMAS");
    std::string path = chosen != nullptr && *chosen != '\0' ? chosen : ONVIF_SCHEMAS;
    struct stat info {};
    return ::stat((path + "/xsd/ver10/schema/onvif.xsd").c_str(), &info) == 0 ? path : "";
  }

  // Builds the set under `dir`; failures are the test's.
  OnvifSchemas(const std::string& folder, const TempDir& dir) : set_(dir.file("xsd")) {
    const std::string xsd = folder + "/xsd";
    // ver10 is ours (events joins it), its shared parts linked.
    run("mkdir -p '" + set_ + "/ver20' '" + set_ + "/ver10' && ln -s '" + xsd + "/ver10/schema' '" +
        xsd + "/ver10/device' '" + xsd + "/ver10/media' '" + set_ + "/ver10' && ln -s '" + xsd +
        "/ver20/ptz' '" + set_ + "/ver20/ptz' && ln -s '" + xsd + "/ver20/imaging' '" + set_ +
        "/ver20/imaging'");
    std::ofstream(set_ + "/soap-envelope.xsd") << SOAP_FAULT_SCHEMA;
    std::string wrapper =
        "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "targetNamespace=\"urn:vazedada:ptzd-test-wrapper\">\n";
    for (const auto& schema : shared_schemas()) {
      wrapper += std::string("<xs:import namespace=\"") + schema.ns + "\" schemaLocation=\"" +
                 schema.path + "\"/>\n";
    }
    for (const auto& schema : wsdl_schemas()) {
      std::string path = schema.path;
      path.replace(path.size() - 4, 4, "xsd");
      extract(folder + "/wsdl/" + schema.path, set_ + "/" + path);
      wrapper += std::string("<xs:import namespace=\"") + schema.ns + "\" schemaLocation=\"" +
                 path + "\"/>\n";
    }
    std::ofstream(set_ + "/wrapper.xsd") << wrapper << "</xs:schema>\n";
    // The external schemas ONVIF's import, but the SOAP envelope ours.
    std::ifstream shared_catalog(xsd + "/catalog.xml");
    std::stringstream text;
    text << shared_catalog.rdbuf();
    std::string catalog = text.str();
    for (std::size_t at = 0; (at = catalog.find("file:///XSD/xsd/", at)) != std::string::npos;) {
      catalog.replace(at, 16, "file://" + xsd + "/");
    }
    redirect(catalog, "file://" + xsd + "/stubs/soap-envelope.xsd",
             "file://" + set_ + "/soap-envelope.xsd");
    for (const auto& stand_in : STAND_INS) {
      std::ofstream(set_ + "/" + stand_in.file) << stand_in.text;
      const std::string ours = "file://" + set_ + "/" + stand_in.file;
      if (!redirect(catalog, "file://" + xsd + "/stubs/" + stand_in.file, ours)) {
        catalog.insert(catalog.rfind("</catalog>"),
                       std::string("  <uri name=\"") + stand_in.location + "\" uri=\"" + ours +
                           "\"/>\n  <system systemId=\"" + stand_in.location + "\" uri=\"" + ours +
                           "\"/>\n");
      }
    }
    std::ofstream(set_ + "/catalog.xml") << catalog;
  }

  // "" when `body_child` (one SOAP Body child, with the namespaces it
  // uses declared on it) is valid, else what xmllint says.
  std::string check(const std::string& body_child) {
    const std::string file = set_ + "/answer.xml";
    std::ofstream(file) << body_child;
    const std::string command = "XML_CATALOG_FILES='" + set_ + "/catalog.xml' xmllint --nonet " +
                                "--noout --schema '" + set_ + "/wrapper.xsd' '" + file + "' 2>&1";
    std::string said;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      said.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ""
           : said.empty()                                ? "xmllint failed"
                                                         : said;
  }

  // The Body's first child of a whole SOAP envelope, standing alone: the
  // envelope's namespace declarations copied onto it. "" when there is none.
  static std::string body_child(const std::string& envelope) {
    pugi::xml_document document;
    if (!document.load_string(envelope.c_str())) {
      return "";
    }
    const auto root = document.document_element();
    pugi::xml_node body;
    for (auto node = root.first_child(); node; node = node.next_sibling()) {
      const std::string name = node.name();
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, "Body") == 0) {
        body = node;
      }
    }
    const auto answer = body.first_child();
    if (!answer) {
      return "";
    }
    pugi::xml_document alone;
    auto copy = alone.append_copy(answer);
    for (auto attr = root.first_attribute(); attr; attr = attr.next_attribute()) {
      if (std::string(attr.name()).rfind("xmlns", 0) == 0 && !copy.attribute(attr.name())) {
        copy.append_attribute(attr.name()) = attr.value();
      }
    }
    std::ostringstream out;
    alone.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
  }

 private:
  // Points the catalog's `from` at `to`; false when it names no `from`.
  static bool redirect(std::string& catalog, const std::string& from, const std::string& to) {
    bool found = false;
    for (std::size_t at = 0; (at = catalog.find(from, at)) != std::string::npos; at += to.size()) {
      catalog.replace(at, from.size(), to);
      found = true;
    }
    return found;
  }
  static void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The WSDL's xs:schema, with the namespaces it inherits declared on it.
  static void extract(const std::string& wsdl, const std::string& to) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(wsdl.c_str())) << wsdl;
    const auto definitions = document.document_element();
    pugi::xml_node schema;
    for (auto types = definitions.first_child(); types && !schema; types = types.next_sibling()) {
      if (std::string(types.name()).find("types") != std::string::npos) {
        schema = types.first_element_by_path("xs:schema");
      }
    }
    ASSERT_TRUE(schema) << "no xs:schema in " << wsdl;
    pugi::xml_document alone;
    auto copy = alone.append_copy(schema);
    for (auto attr = definitions.first_attribute(); attr; attr = attr.next_attribute()) {
      if (std::string(attr.name()).rfind("xmlns", 0) == 0 && !copy.attribute(attr.name())) {
        copy.append_attribute(attr.name()) = attr.value();
      }
    }
    run("mkdir -p \"$(dirname '" + to + "')\"");
    ASSERT_TRUE(alone.save_file(to.c_str())) << to;
  }

  std::string set_;
};

}  // namespace ptzd_test
