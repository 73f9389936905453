// Stand-ins for the OASIS and W3C schemas the event service's messages are
// built on (WS-BaseNotification, WS-Topics, WS-Addressing), which ONVIF
// does not publish and which are not read from the network. Each declares
// what the event service's schema and onvif.xsd refer to, with the
// structure of the real schema where ptzd's answers use it (an endpoint
// needs its Address, a notification its Message, a renewal its
// TerminationTime) and wildcards elsewhere.
#pragma once

namespace ptzd_test {

// Keeps schema texts as string constants, with a table that ties each to a URL and a file name.
// The OnvifSchemas constructor walks the table, writes each text into its set and makes the XML
// catalog lead there: an entry for the folder's stub of the same file name is redirected, and
// where there is none, entries for the URL are added. xmllint, run later with that catalog, then
// finds the text when a schema imports the URL.
struct StandIn {
  // Has to match the importing schema's schemaLocation character for character, as the catalog
  // entry added for it is looked up by the whole string.
  const char* location;  // the URL the importing schemas name
  // A bare name, as the file is written directly into the set. It must differ from the set's own
  // soap-envelope.xsd, wrapper.xsd, catalog.xml and answer.xml.
  const char* file;      // its file in the set
  // Written out unchanged, so the XML declaration must follow the opening R"( at once: XML allows
  // nothing before it, not even a line break.
  const char* text;
};

// Address has no minOccurs, so exactly one is required and an empty SubscriptionReference is
// refused. The closing wildcard is ##other, not ##any: otherwise a wsa:Metadata would match both
// its own optional element and the wildcard, an ambiguity XML Schema forbids.
inline constexpr const char* WS_ADDRESSING = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:wsa="http://www.w3.org/2005/08/addressing"
    targetNamespace="http://www.w3.org/2005/08/addressing" elementFormDefault="qualified">
  <xs:element name="EndpointReference" type="wsa:EndpointReferenceType"/>
  <xs:complexType name="EndpointReferenceType"><xs:sequence>
    <xs:element name="Address" type="wsa:AttributedURIType"/>
    <xs:element name="ReferenceParameters" type="wsa:AnyContent" minOccurs="0"/>
    <xs:element name="Metadata" type="wsa:AnyContent" minOccurs="0"/>
    <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence><xs:anyAttribute namespace="##other" processContents="lax"/></xs:complexType>
  <xs:complexType name="AnyContent"><xs:sequence>
    <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence><xs:anyAttribute namespace="##other" processContents="lax"/></xs:complexType>
  <xs:complexType name="AttributedURIType"><xs:simpleContent><xs:extension base="xs:anyURI">
    <xs:anyAttribute namespace="##other" processContents="lax"/>
  </xs:extension></xs:simpleContent></xs:complexType>
</xs:schema>
)";

// Topic elements come from other namespaces and are let through by the lax wildcard, which
// validates an element only if a declaration for it is known. ##other also shuts out children
// without a namespace. An empty TopicSet is valid.
inline constexpr const char* WS_TOPICS = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:wstop="http://docs.oasis-open.org/wsn/t-1"
    targetNamespace="http://docs.oasis-open.org/wsn/t-1" elementFormDefault="qualified">
  <xs:attribute name="topic" type="xs:boolean"/>
  <xs:element name="TopicSet" type="wstop:TopicSetType"/>
  <xs:complexType name="TopicSetType"><xs:sequence>
    <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence><xs:anyAttribute namespace="##other" processContents="lax"/></xs:complexType>
</xs:schema>
)";

// Sequences fix the order as well as the presence of elements: a RenewResponse must open with
// TerminationTime, so one holding only CurrentTime fails at its first child. Message takes exactly
// one child of any namespace, and being lax it still checks a tt:Message against onvif.xsd, which
// is how PropertyOperation="Moved" is caught. Renew declares a TerminationTime of its own that
// accepts a duration such as PT60S, whereas the global one used in answers takes only a dateTime.
inline constexpr const char* WS_BASE_NOTIFICATION = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2"
    xmlns:wsa="http://www.w3.org/2005/08/addressing"
    targetNamespace="http://docs.oasis-open.org/wsn/b-2" elementFormDefault="qualified">
  <xs:import namespace="http://www.w3.org/2005/08/addressing"
      schemaLocation="http://www.w3.org/2005/08/addressing/ws-addr.xsd"/>
  <xs:complexType name="FilterType"><xs:sequence>
    <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType>
  <xs:simpleType name="AbsoluteOrRelativeTimeType">
    <xs:union memberTypes="xs:dateTime xs:duration"/>
  </xs:simpleType>
  <xs:complexType name="TopicExpressionType" mixed="true"><xs:sequence>
    <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="1"/>
  </xs:sequence><xs:attribute name="Dialect" type="xs:anyURI" use="required"/>
  <xs:anyAttribute namespace="##any" processContents="lax"/></xs:complexType>
  <xs:element name="Topic" type="wsnt:TopicExpressionType"/>
  <xs:element name="SubscriptionReference" type="wsa:EndpointReferenceType"/>
  <xs:element name="ProducerReference" type="wsa:EndpointReferenceType"/>
  <xs:complexType name="NotificationMessageHolderType"><xs:sequence>
    <xs:element ref="wsnt:SubscriptionReference" minOccurs="0"/>
    <xs:element ref="wsnt:Topic" minOccurs="0"/>
    <xs:element ref="wsnt:ProducerReference" minOccurs="0"/>
    <xs:element name="Message"><xs:complexType><xs:sequence>
      <xs:any namespace="##any" processContents="lax"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType>
  <xs:element name="NotificationMessage" type="wsnt:NotificationMessageHolderType"/>
  <xs:element name="FixedTopicSet" type="xs:boolean"/>
  <xs:element name="TopicExpressionDialect" type="xs:anyURI"/>
  <xs:element name="CurrentTime" type="xs:dateTime"/>
  <xs:element name="TerminationTime" type="xs:dateTime" nillable="true"/>
  <xs:element name="Renew"><xs:complexType><xs:sequence>
    <xs:element name="TerminationTime" type="wsnt:AbsoluteOrRelativeTimeType" nillable="true"/>
    <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="RenewResponse"><xs:complexType><xs:sequence>
    <xs:element ref="wsnt:TerminationTime"/>
    <xs:element ref="wsnt:CurrentTime" minOccurs="0"/>
    <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="Unsubscribe"><xs:complexType><xs:sequence>
    <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="UnsubscribeResponse"><xs:complexType><xs:sequence>
    <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

inline constexpr StandIn STAND_INS[] = {
    {"http://www.w3.org/2005/08/addressing/ws-addr.xsd", "ws-addr.xsd", WS_ADDRESSING},
    {"http://docs.oasis-open.org/wsn/t-1.xsd", "t-1.xsd", WS_TOPICS},
    {"http://docs.oasis-open.org/wsn/b-2.xsd", "b-2.xsd", WS_BASE_NOTIFICATION},
};

}  // namespace ptzd_test
