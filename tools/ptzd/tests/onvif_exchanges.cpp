// The table of exchanges: each operation as a client writes it, and the
// envelope around it (signed, unsigned or none).
#include "ptzd/tests/onvif_exchanges.hpp"

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace ptzd_test {
namespace {

// Builds the SOAP requests of one long conversation with ptzd and states the answer each must
// bring. Small helpers write an operation around a profile token, a video source, a configuration
// or a move vector. The table in exchanges() puts their results and some literal operations in
// order, and envelope_of() turns one entry into the text that goes out. The helpers join strings
// without escaping, so their arguments must already be valid XML text. Entries lean on what
// earlier ones left behind in ptzd, so moving, adding or dropping one can change the answers to
// those after it.
constexpr const char* DEVICE = "/onvif/device_service";
constexpr const char* MEDIA = "/onvif/media_service";
constexpr const char* MEDIA2 = "/onvif/media2_service";
constexpr const char* PTZ = "/onvif/ptz_service";
constexpr const char* IMAGING = "/onvif/imaging_service";
constexpr const char* EVENTS = "/onvif/events_service";

// Declared once on the envelope, so the fragments in the table can use these prefixes without
// declaring them. A new prefix in a fragment needs a line here, or the request stops being
// namespace-correct XML and could be refused for that instead of for what its entry tests. Each
// piece but the last ends in a space, which keeps the attributes apart once the literals are
// joined. There is no ter here because it appears in expected faults and in no request.
constexpr const char* NAMESPACES =
    "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
    "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
    "xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\" "
    "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
    "xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\" "
    "xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" "
    "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\"";

// Puts the profile token first and `more` after it, inside the same element. That order suits
// operations whose schema begins with the token; the Media GetStreamUri wants StreamSetup before
// it, so its successful entry is written out by hand. The prefix applies to the operation and its
// token alone, and `more` has to bring its own. With the defaults, "Stop" becomes
// <tptz:Stop><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:Stop>.
std::string with_profile(const char* operation, const char* prefix = "tptz",
                         const std::string& more = "", const char* profile = "cam1") {
  // Starting from a std::string makes each + a string concatenation, since two plain char pointers
  // cannot be added. The qualified name is kept because the opening and closing tags must match
  // exactly.
  const std::string name = std::string(prefix) + ":" + operation;
  return "<" + name + "><" + prefix + ":ProfileToken>" + profile + "</" + prefix +
         ":ProfileToken>" + more + "</" + name + ">";
}

// The imaging counterpart of with_profile: these operations address a video source and not a
// profile, and the timg prefix is fixed. The default vs1 is the source the table expects to exist,
// while passing "vs9" gives the request that must be answered with ter:NoSource.
std::string video_source(const char* operation, const std::string& more = "",
                         const char* source = "vs1") {
  return std::string("<timg:") + operation + "><timg:VideoSourceToken>" + source +
         "</timg:VideoSourceToken>" + more + "</timg:" + operation + ">";
}

// Pans at half speed with zoom at rest. The one-second timeout bounds the move even if the Stop
// that follows it in the table is never sent. Like the two default-space strings below, this is
// built during static initialisation, so exchanges() must not be called from another file's static
// initialiser, where these strings may not exist yet.
const std::string MOVE_VELOCITY =
    "<tptz:Velocity><tt:PanTilt x=\"0.5\" y=\"0\"/><tt:Zoom x=\"0\"/></tptz:Velocity>"
    "<tptz:Timeout>PT1S</tptz:Timeout>";

// ptz1 as GetConfiguration states it, with `timeout` as its default and
// `more` after its node.
std::string configuration(const char* timeout, const std::string& more = "") {
  // The elements stand in the order of the ONVIF schema, which places the default spaces between
  // NodeToken and DefaultPTZTimeout; that is why `more` goes in the middle and not at the end. The
  // timeout is an ISO 8601 duration: the table expects "PT4S", four seconds, to be accepted and
  // "PT2H", two hours, to be refused with ter:ConfigModify.
  return std::string(
             "<tptz:PTZConfiguration token=\"ptz1\"><tt:Name>ptz1</tt:Name>"
             "<tt:UseCount>1</tt:UseCount><tt:NodeToken>node1</tt:NodeToken>") +
         more + "<tt:DefaultPTZTimeout>" + timeout +
         "</tt:DefaultPTZTimeout></tptz:PTZConfiguration>";
}

// Restates the default space that the table expects GetConfiguration to report, so setting it
// changes nothing and must be accepted. The two literals join inside the URI, so no space may slip
// in at the break.
const std::string FOV_DEFAULT =
    "<tt:DefaultRelativePanTiltTranslationSpace>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
    "TranslationSpaceFov</tt:DefaultRelativePanTiltTranslationSpace>";
// The same element naming a different space. It is sent with the timeout that was accepted just
// before, so the space is the only difference left to explain the expected ter:ConfigModify.
const std::string GENERIC_DEFAULT =
    "<tt:DefaultRelativePanTiltTranslationSpace>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
    "TranslationGenericSpace</tt:DefaultRelativePanTiltTranslationSpace>";

// Takes the PanTilt attributes as raw text, not as numbers, so an entry can go out of range with
// x="2" or add a space attribute such as "urn:elsewhere" and draw a different fault from each.
// Zoom stays at 0.5 throughout, which keeps it from being the cause of a refusal.
std::string position(const std::string& pan_tilt) {
  return "<tptz:Position><tt:PanTilt " + pan_tilt + "/><tt:Zoom x=\"0.5\"/></tptz:Position>";
}

// Leaves Zoom out, so only pan and tilt are asked to move. The attributes are raw text here too:
// x="0.2" without a space falls to the configuration's default translation space, while x="3"
// names the generic space explicitly and must be refused as ter:InvalidTranslation.
std::string translation(const std::string& pan_tilt) {
  return "<tptz:Translation><tt:PanTilt " + pan_tilt + "/></tptz:Translation>";
}

}  // namespace

// Each call for a signed exchange draws 16 new random bytes and reads the clock again, so two
// calls for the same exchange give different texts. Build the text right before sending it, and
// build it again for each repetition if every send is to carry a new security header.
std::string envelope_of(const Exchange& exchange) {
  // With no default label, a compiler that checks switches over enums can point here when a value
  // is added to Sent.
  switch (exchange.sent) {
    case Sent::signed_by_user:
      // The security header goes between the Envelope tag and the Body because SOAP requires the
      // header to come before the body.
      return std::string("<?xml version=\"1.0\"?><s:Envelope ") + NAMESPACES + ">" +
             security_header(USER, PASSWORD, ptzd::random_bytes(16), utc_now()) + "<s:Body>" +
             exchange.request + "</s:Body></s:Envelope>";
    // Differs from the signed form only by the absent security header, so the ter:NotAuthorized
    // expected for the unsigned Stop comes down to the credentials.
    case Sent::unsigned_envelope:
      return std::string("<?xml version=\"1.0\"?><s:Envelope ") + NAMESPACES + "><s:Body>" +
             exchange.request + "</s:Body></s:Envelope>";
    // Nothing is wrapped or repaired here. The two entries sent this way are an envelope that
    // breaks off inside its Body and a bare tptz:Stop with no envelope, and both must be answered
    // with ter:WellFormed.
    case Sent::as_text:
      break;
  }
  return exchange.request;
}

// Several runs of entries form chains. The subscription is opened before the moves so that the
// later PullMessages finds a notification, and it asks for 60 seconds, so the pull must come
// within that time. Going home fails until SetHomePosition has run. The preset named "door" is
// recalled and removed as token 1, which assumes ptzd starts with no presets. Unsubscribe is sent
// twice: the first ends the subscription, the second must find it gone.
std::vector<Exchange> exchanges() {
  // Fields are given by position, so an entry that needs a late one spells out the defaults before
  // it: nullptr, signed_by_user and 1 come ahead of `carries`. Three fields mean a signed request,
  // sent once, that succeeds. For ter:TooManySubscriptions one subscription is already open and
  // four more are requested; only the last answer is checked. An expected text ending in
  // "TranslationSpaceFov<" includes the next tag's bracket, so a longer URI cannot match. The
  // expected ranges contain no whitespace, so the answer must not put any between those elements.
  return {
      // The device service.
      {DEVICE, "<tds:GetSystemDateAndTime/>", "tds:GetSystemDateAndTimeResponse"},
      {DEVICE, "<tds:GetDeviceInformation/>", "tds:GetDeviceInformationResponse"},
      {DEVICE, "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>",
       "tds:GetCapabilitiesResponse"},
      {DEVICE,
       "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability>"
       "</tds:GetServices>",
       "tds:GetServicesResponse"},
      {DEVICE,
       "<tds:GetServices><tds:IncludeCapability>true</tds:IncludeCapability>"
       "</tds:GetServices>",
       "tds:GetServicesResponse", nullptr, Sent::signed_by_user, 1,
       "<tds:Namespace>http://www.onvif.org/ver20/media/wsdl</tds:Namespace>"},
      {DEVICE, "<tds:GetScopes/>", "tds:GetScopesResponse"},
      {DEVICE, "<tds:GetNetworkInterfaces/>", "tds:GetNetworkInterfacesResponse"},
      {DEVICE, "<tds:GetHostname/>", "tds:GetHostnameResponse"},
      {DEVICE, "<tds:GetServiceCapabilities/>", "tds:GetServiceCapabilitiesResponse"},
      {DEVICE, "<tds:GetNTP/>", "tds:GetNTPResponse"},
      {DEVICE, "<tds:GetDNS/>", "tds:GetDNSResponse"},
      {DEVICE, "<tds:GetNetworkProtocols/>", "tds:GetNetworkProtocolsResponse"},
      {DEVICE,
       "<tds:SetSystemDateAndTime><tds:DateTimeType>Manual</tds:DateTimeType>"
       "<tds:DaylightSavings>false</tds:DaylightSavings></tds:SetSystemDateAndTime>",
       "s:Fault", "ter:OperationProhibited"},
      {DEVICE, "<tds:NoSuchThing/>", "s:Fault", "ter:UnknownAction"},
      {PTZ, with_profile("Stop"), "s:Fault", "ter:NotAuthorized", Sent::unsigned_envelope},
      {PTZ, "<s:Envelope " + std::string(NAMESPACES) + "><s:Body><tptz:Stop>", "s:Fault",
       "ter:WellFormed", Sent::as_text},
      {PTZ, "<tptz:Stop/>", "s:Fault", "ter:WellFormed", Sent::as_text},
      // The event service; the subscription made here sees the moves below.
      {EVENTS, "<tev:GetServiceCapabilities/>", "tev:GetServiceCapabilitiesResponse"},
      {EVENTS, "<tev:GetEventProperties/>", "tev:GetEventPropertiesResponse"},
      {EVENTS,
       "<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT60S"
       "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>",
       "tev:CreatePullPointSubscriptionResponse"},
      {EVENTS,
       "<tev:CreatePullPointSubscription><tev:InitialTerminationTime>soon"
       "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>",
       "s:Fault", "ter:InvalidArgVal"},
      {EVENTS, "<tev:CreatePullPointSubscription/>", "s:Fault", "ter:TooManySubscriptions",
       Sent::signed_by_user, 4},
      // The media service.
      {MEDIA, "<trt:GetProfiles/>", "trt:GetProfilesResponse"},
      {MEDIA, with_profile("GetProfile", "trt"), "trt:GetProfileResponse"},
      {MEDIA, "<trt:GetVideoSources/>", "trt:GetVideoSourcesResponse"},
      {MEDIA, "<trt:GetVideoSourceConfigurations/>", "trt:GetVideoSourceConfigurationsResponse"},
      {MEDIA,
       "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
       "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
       "<trt:ProfileToken>cam1</trt:ProfileToken></trt:GetStreamUri>",
       "trt:GetStreamUriResponse"},
      {MEDIA, with_profile("GetStreamUri", "trt", "", "cam2"), "s:Fault"},
      {MEDIA, with_profile("GetProfile", "trt", "", "cam9"), "s:Fault", "ter:NoProfile"},
      {MEDIA, "<trt:GetServiceCapabilities/>", "trt:GetServiceCapabilitiesResponse"},
      {MEDIA, with_profile("GetSnapshotUri", "trt"), "trt:GetSnapshotUriResponse"},
      {MEDIA,
       with_profile("AddPTZConfiguration", "trt",
                    "<trt:ConfigurationToken>ptz1</trt:ConfigurationToken>"),
       "trt:AddPTZConfigurationResponse"},
      {MEDIA,
       with_profile("AddPTZConfiguration", "trt",
                    "<trt:ConfigurationToken>ptz2</trt:ConfigurationToken>"),
       "s:Fault", "ter:ConfigurationConflict"},
      {MEDIA,
       with_profile("AddPTZConfiguration", "trt",
                    "<trt:ConfigurationToken>ptz9</trt:ConfigurationToken>"),
       "s:Fault", "ter:NoConfig"},
      {MEDIA, with_profile("RemovePTZConfiguration", "trt"), "s:Fault",
       "ter:ConfigurationConflict"},
      // Media2.
      {MEDIA2, "<tr2:GetServiceCapabilities/>", "tr2:GetServiceCapabilitiesResponse"},
      {MEDIA2, "<tr2:GetProfiles><tr2:Type>All</tr2:Type></tr2:GetProfiles>",
       "tr2:GetProfilesResponse"},
      {MEDIA2, "<tr2:GetProfiles><tr2:Token>cam9</tr2:Token></tr2:GetProfiles>", "s:Fault",
       "ter:NoProfile"},
      {MEDIA2, "<tr2:GetVideoSourceConfigurations/>", "tr2:GetVideoSourceConfigurationsResponse"},
      {MEDIA2,
       "<tr2:GetStreamUri><tr2:Protocol>RTSP</tr2:Protocol><tr2:ProfileToken>cam1"
       "</tr2:ProfileToken></tr2:GetStreamUri>",
       "tr2:GetStreamUriResponse"},
      {MEDIA2,
       "<tr2:GetStreamUri><tr2:Protocol>HTTP</tr2:Protocol><tr2:ProfileToken>cam1"
       "</tr2:ProfileToken></tr2:GetStreamUri>",
       "s:Fault", "ter:InvalidStreamSetup"},
      {MEDIA2, "<tr2:GetSnapshotUri><tr2:ProfileToken>cam2</tr2:ProfileToken></tr2:GetSnapshotUri>",
       "s:Fault", "ter:ActionNotSupported"},
      // The PTZ service.
      {PTZ, "<tptz:GetNodes/>", "tptz:GetNodesResponse"},
      {PTZ, "<tptz:GetNode><tptz:NodeToken>node1</tptz:NodeToken></tptz:GetNode>",
       "tptz:GetNodeResponse", nullptr, Sent::signed_by_user, 1,
       "<tt:RelativePanTiltTranslationSpace><tt:URI>"
       "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov</tt:URI>"},
      {PTZ, "<tptz:GetConfigurations/>", "tptz:GetConfigurationsResponse"},
      {PTZ,
       "<tptz:GetConfiguration><tptz:PTZConfigurationToken>ptz1</tptz:PTZConfigurationToken>"
       "</tptz:GetConfiguration>",
       "tptz:GetConfigurationResponse", nullptr, Sent::signed_by_user, 1,
       "<tt:DefaultRelativePanTiltTranslationSpace>"
       "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov<"},
      {PTZ,
       "<tptz:GetConfigurationOptions><tptz:ConfigurationToken>ptz1</tptz:ConfigurationToken>"
       "</tptz:GetConfigurationOptions>",
       "tptz:GetConfigurationOptionsResponse", nullptr, Sent::signed_by_user, 1,
       "<tt:AbsolutePanTiltPositionSpace><tt:URI>"
       "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace</tt:URI>"
       "<tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
       "<tt:YRange><tt:Min>-1</tt:Min><tt:Max>0</tt:Max></tt:YRange>"},
      {PTZ, "<tptz:GetServiceCapabilities/>", "tptz:GetServiceCapabilitiesResponse"},
      {PTZ, with_profile("GetCompatibleConfigurations"),
       "tptz:GetCompatibleConfigurationsResponse"},
      {PTZ,
       "<tptz:SetConfiguration>" + configuration("PT4S") +
           "<tptz:ForcePersistence>false</tptz:ForcePersistence></tptz:SetConfiguration>",
       "tptz:SetConfigurationResponse"},
      {PTZ,
       "<tptz:SetConfiguration>" + configuration("PT2H") +
           "<tptz:ForcePersistence>false</tptz:ForcePersistence></tptz:SetConfiguration>",
       "s:Fault", "ter:ConfigModify"},
      {PTZ,
       "<tptz:SetConfiguration>" + configuration("PT4S", FOV_DEFAULT) +
           "<tptz:ForcePersistence>false</tptz:ForcePersistence></tptz:SetConfiguration>",
       "tptz:SetConfigurationResponse"},
      {PTZ,
       "<tptz:SetConfiguration>" + configuration("PT4S", GENERIC_DEFAULT) +
           "<tptz:ForcePersistence>false</tptz:ForcePersistence></tptz:SetConfiguration>",
       "s:Fault", "ter:ConfigModify"},
      // Moves to a position and by a translation, and their refusals.
      {PTZ, with_profile("AbsoluteMove", "tptz", position("x=\"0.5\" y=\"0\"")),
       "tptz:AbsoluteMoveResponse"},
      {PTZ, with_profile("AbsoluteMove", "tptz", position("x=\"2\" y=\"0\"")), "s:Fault",
       "ter:InvalidPosition"},
      {PTZ,
       with_profile("AbsoluteMove", "tptz", position("x=\"0\" y=\"0\" space=\"urn:elsewhere\"")),
       "s:Fault", "ter:SpaceNotSupported"},
      {PTZ,
       with_profile(
           "AbsoluteMove", "tptz",
           position("x=\"0\" y=\"0\"") + "<tptz:Speed><tt:PanTilt x=\"2\" y=\"2\"/></tptz:Speed>"),
       "s:Fault", "ter:InvalidSpeed"},
      {PTZ, with_profile("RelativeMove", "tptz", translation("x=\"0.2\" y=\"0\"")),
       "tptz:RelativeMoveResponse"},
      {PTZ,
       with_profile("RelativeMove", "tptz",
                    translation("x=\"3\" y=\"0\" space=\"http://www.onvif.org/ver10/tptz/"
                                "PanTiltSpaces/TranslationGenericSpace\"")),
       "s:Fault", "ter:InvalidTranslation"},
      {PTZ, with_profile("RelativeMove"), "s:Fault", "ter:InvalidTranslation"},
      {PTZ, with_profile("ContinuousMove", "tptz", MOVE_VELOCITY), "tptz:ContinuousMoveResponse"},
      {PTZ, with_profile("Stop", "tptz", "<tptz:PanTilt>true</tptz:PanTilt>"), "tptz:StopResponse"},
      {PTZ, with_profile("GetStatus"), "tptz:GetStatusResponse"},
      {PTZ, with_profile("SetPreset", "tptz", "<tptz:PresetName>door</tptz:PresetName>"),
       "tptz:SetPresetResponse"},
      {PTZ, with_profile("GetPresets"), "tptz:GetPresetsResponse"},
      {PTZ, with_profile("GotoPreset", "tptz", "<tptz:PresetToken>1</tptz:PresetToken>"),
       "tptz:GotoPresetResponse"},
      {PTZ, with_profile("RemovePreset", "tptz", "<tptz:PresetToken>1</tptz:PresetToken>"),
       "tptz:RemovePresetResponse"},
      {PTZ, with_profile("GotoHomePosition"), "s:Fault", "ter:NoHomePosition"},
      {PTZ, with_profile("SetHomePosition"), "tptz:SetHomePositionResponse"},
      {PTZ, with_profile("GotoHomePosition"), "tptz:GotoHomePositionResponse"},
      {PTZ, with_profile("Stop", "tptz", "", "cam9"), "s:Fault", "ter:NoProfile"},
      {PTZ, "<tptz:GetNode><tptz:NodeToken>node9</tptz:NodeToken></tptz:GetNode>", "s:Fault",
       "ter:NoEntity"},
      {PTZ,
       with_profile("SendAuxiliaryCommand", "tptz",
                    "<tptz:AuxiliaryData>tt:Wiper|On</tptz:AuxiliaryData>"),
       "tptz:SendAuxiliaryCommandResponse"},
      {PTZ,
       with_profile("SendAuxiliaryCommand", "tptz",
                    "<tptz:AuxiliaryData>reboot</tptz:AuxiliaryData>"),
       "s:Fault", "ter:AuxiliaryDataNotSupported"},
      {PTZ, with_profile("ContinuousMove"), "s:Fault", "ter:InvalidVelocity"},
      {PTZ,
       with_profile("ContinuousMove", "tptz",
                    "<tptz:Velocity><tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity>"
                    "<tptz:Timeout>PT2H</tptz:Timeout>"),
       "s:Fault", "ter:TimeoutNotSupported"},
      {PTZ, with_profile("Stop", "tptz", "<tptz:PanTilt>maybe</tptz:PanTilt>"), "s:Fault",
       "ter:InvalidArgs"},
      {PTZ,
       with_profile("SetPreset", "tptz",
                    "<tptz:PresetName>" + std::string(65, 'n') + "</tptz:PresetName>"),
       "s:Fault", "ter:InvalidPresetName"},
      {PTZ, with_profile("GotoPreset", "tptz", "<tptz:PresetToken>99</tptz:PresetToken>"),
       "s:Fault", "ter:NoToken"},
      // Imaging: focus on the camera's one video source.
      {IMAGING, "<timg:GetServiceCapabilities/>", "timg:GetServiceCapabilitiesResponse"},
      {IMAGING, video_source("GetImagingSettings"), "timg:GetImagingSettingsResponse"},
      {IMAGING, video_source("GetOptions"), "timg:GetOptionsResponse"},
      {IMAGING, video_source("GetMoveOptions"), "timg:GetMoveOptionsResponse"},
      {IMAGING,
       video_source("Move",
                    "<timg:Focus><tt:Continuous><tt:Speed>0.5</tt:Speed></tt:Continuous>"
                    "</timg:Focus>"),
       "timg:MoveResponse"},
      {IMAGING, video_source("GetStatus"), "timg:GetStatusResponse"},
      {IMAGING, video_source("Stop"), "timg:StopResponse"},
      {IMAGING,
       video_source("Move",
                    "<timg:Focus><tt:Absolute><tt:Position>0.5</tt:Position>"
                    "</tt:Absolute></timg:Focus>"),
       "s:Fault", "ter:SettingsInvalid"},
      {IMAGING, video_source("GetImagingSettings", "", "vs9"), "s:Fault", "ter:NoSource"},
      // The subscription's own operations, at its address.
      {SUBSCRIPTION,
       "<tev:PullMessages><tev:Timeout>PT5S</tev:Timeout><tev:MessageLimit>100"
       "</tev:MessageLimit></tev:PullMessages>",
       "tev:PullMessagesResponse", nullptr, Sent::signed_by_user, 1, "<wsnt:NotificationMessage>"},
      {SUBSCRIPTION, "<tev:PullMessages><tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>",
       "s:Fault", "ter:InvalidArgVal"},
      {SUBSCRIPTION, "<tev:SetSynchronizationPoint/>", "tev:SetSynchronizationPointResponse"},
      {SUBSCRIPTION, "<wsnt:Renew><wsnt:TerminationTime>PT120S</wsnt:TerminationTime></wsnt:Renew>",
       "wsnt:RenewResponse"},
      {SUBSCRIPTION, "<wsnt:Renew><wsnt:TerminationTime>later</wsnt:TerminationTime></wsnt:Renew>",
       "s:Fault", "ter:InvalidArgVal"},
      {SUBSCRIPTION, "<wsnt:Unsubscribe/>", "wsnt:UnsubscribeResponse"},
      {SUBSCRIPTION, "<wsnt:Unsubscribe/>", "s:Fault", "ter:ResourceUnknown"},
      // What ptzd does not offer.
      {PTZ, with_profile("GeoMove"), "s:Fault", "ter:ActionNotSupported"},
  };
}

}  // namespace ptzd_test
