// The schema check itself, on answers written here: ones a client would
// choke on are caught, so a green table means something.
#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/onvif_schemas.hpp"

namespace ptzd_test {
namespace {

// Runs handwritten SOAP Body children through OnvifSchemas::check and compares each verdict with
// the one its row expects. The schema set is built once in a temporary folder and serves every
// row; each check overwrites the set's one answer file and starts xmllint on it, so the rows have
// to run one after another. Without the schemas folder nothing is built and the test is skipped.
TEST(OnvifSchemaCheck, InvalidAnswersAreCaught) {
  const std::string folder = OnvifSchemas::folder();
  // The skip returns from the test, so the set below is built only from a folder in which
  // onvif.xsd was found.
  if (folder.empty()) {
    GTEST_SKIP() << "ONVIF's schemas are not at " << ONVIF_SCHEMAS
                 << " (set PTZD_ONVIF_SCHEMAS to their folder)";
  }
  TempDir dir;
  OnvifSchemas schemas(folder, dir);
  // check() takes an element standing alone, with no envelope around it to declare prefixes, so
  // each body declares its own. The leading space lets the string follow an element name directly.
  const std::string tds =
      " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
      " xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
  // ter is needed although no element uses it: fault codes are QNames, whose prefix is resolved in
  // the text itself. s:Sender thus equals the schema's env:Sender, both being the SOAP namespace,
  // while ter:Sender lands in ONVIF's error namespace and is no listed code.
  const std::string env =
      " xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:ter=\"http://www.onvif.org/ver10/error\"";
  const std::string tev =
      " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\""
      " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
      " xmlns:wsa=\"http://www.w3.org/2005/08/addressing\""
      " xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
  struct Case {
    const char* what;
    std::string body;
    bool valid;
  };
  // check() reports any failure of xmllint, so a set that does not load would satisfy every row
  // marked false. The rows marked true rule that out, which is why device, media2, event and fault
  // answers have one each. A false row should differ from a valid answer in one point only, or it
  // may be refused for another reason than its label says.
  const std::vector<Case> cases{
      {"a whole answer",
       "<tds:GetHostnameResponse" + tds +
           "><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP>"
           "</tds:HostnameInformation></tds:GetHostnameResponse>",
       true},
      {"a required element missing",
       "<tds:GetHostnameResponse" + tds + "><tds:HostnameInformation/></tds:GetHostnameResponse>",
       false},
      {"an element the schema does not have",
       "<tds:GetHostnameResponse" + tds + "><tds:Hostname/></tds:GetHostnameResponse>", false},
      {"a media2 answer without its token",
       "<tr2:GetProfilesResponse xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\" " + tds +
           "><tr2:Profiles><tr2:Name>x</tr2:Name></tr2:Profiles></tr2:GetProfilesResponse>",
       false},
      {"a media2 answer",
       "<tr2:GetProfilesResponse xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\" " + tds +
           "><tr2:Profiles token=\"a\"><tr2:Name>x</tr2:Name></tr2:Profiles>"
           "</tr2:GetProfilesResponse>",
       true},
      {"an event subscription",
       "<tev:CreatePullPointSubscriptionResponse" + tev +
           "><tev:SubscriptionReference><wsa:Address>http://h/s</wsa:Address>"
           "</tev:SubscriptionReference><wsnt:CurrentTime>2024-01-01T00:00:00Z</wsnt:CurrentTime>"
           "<wsnt:TerminationTime>2024-01-01T00:01:00Z</wsnt:TerminationTime>"
           "</tev:CreatePullPointSubscriptionResponse>",
       true},
      {"an event subscription without its address",
       "<tev:CreatePullPointSubscriptionResponse" + tev +
           "><tev:SubscriptionReference/><wsnt:CurrentTime>2024-01-01T00:00:00Z</wsnt:CurrentTime>"
           "<wsnt:TerminationTime>2024-01-01T00:01:00Z</wsnt:TerminationTime>"
           "</tev:CreatePullPointSubscriptionResponse>",
       false},
      {"a notification without its message",
       "<tev:PullMessagesResponse" + tev +
           "><tev:CurrentTime>2024-01-01T00:00:00Z</tev:CurrentTime><tev:TerminationTime>"
           "2024-01-01T00:01:00Z</tev:TerminationTime><wsnt:NotificationMessage><wsnt:Topic "
           "Dialect=\"http://d\">tns1:A</wsnt:Topic></wsnt:NotificationMessage>"
           "</tev:PullMessagesResponse>",
       false},
      {"an event message with a wrong property operation",
       "<tev:PullMessagesResponse" + tev +
           "><tev:CurrentTime>2024-01-01T00:00:00Z</tev:CurrentTime><tev:TerminationTime>"
           "2024-01-01T00:01:00Z</tev:TerminationTime><wsnt:NotificationMessage><wsnt:Message>"
           "<tt:Message UtcTime=\"2024-01-01T00:00:00Z\" PropertyOperation=\"Moved\">"
           "<tt:Source/><tt:Data/></tt:Message></wsnt:Message></wsnt:NotificationMessage>"
           "</tev:PullMessagesResponse>",
       false},
      {"a renewal without its termination time",
       "<wsnt:RenewResponse" + tev +
           "><wsnt:CurrentTime>2024-01-01T00:00:00Z</wsnt:CurrentTime></wsnt:RenewResponse>",
       false},
      {"a fault",
       "<s:Fault" + env +
           "><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal"
           "</s:Value></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">no"
           "</s:Text></s:Reason></s:Fault>",
       true},
      {"a fault with a code SOAP does not have",
       "<s:Fault" + env +
           "><s:Code><s:Value>ter:Sender</s:Value></s:Code><s:Reason><s:Text xml:lang=\"en\">no"
           "</s:Text></s:Reason></s:Fault>",
       false},
      {"a fault without its reason",
       "<s:Fault" + env + "><s:Code><s:Value>s:Receiver</s:Value></s:Code></s:Fault>", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // An empty result means valid. The check after << runs only when the comparison fails, so a
    // passing row costs one xmllint run; the loop then goes on to the remaining rows either way.
    EXPECT_EQ(schemas.check(test.body).empty(), test.valid) << schemas.check(test.body);
  }
}

}  // namespace
}  // namespace ptzd_test
