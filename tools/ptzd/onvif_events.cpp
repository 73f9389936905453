// The event service: a pull point per subscription, its address a path of
// its own. A pull that finds nothing parks its connection (no thread
// waits) until a message comes or its timeout ends.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "ptzd/onvif.hpp"
#include "ptzd/ptz_events.hpp"
#include "ptzd/topic_filter.hpp"

namespace ptzd {
namespace {

using std::chrono::milliseconds;
using SystemClock = std::chrono::system_clock;

// Answers the event service's SOAP operations on top of an EventHub, which holds the
// subscriptions. event_operation sends a request whose path carries a subscription id to
// subscription_operation, and handles capabilities, event properties and new subscriptions itself.
// A pull that finds messages is answered at once; one that finds none and may wait comes back as a
// PullWait, which later builds the same response from the hub. Both look the subscription up by id
// each time, since it can end between two steps. Refusals travel as SoapFault values, and an empty
// optional means the operation is not known here.
constexpr auto DEFAULT_LIFE = std::chrono::minutes(1);
// A pull waits at most this long (clients are told to wait one minute)
// and takes at most this many messages.
constexpr auto LONGEST_PULL = std::chrono::minutes(1);
// subscription_operation cuts a larger MessageLimit down to this, and pull_too_long reports it to
// the client.
constexpr std::size_t MOST_MESSAGES = 100;

// Goes right after the tag name of a response's root element, hence the leading space. The tt and
// wsrf-bf prefixes used below are not among these, so the enclosing envelope has to declare them.
constexpr const char* NAMESPACES =
    " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\""
    " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
    " xmlns:wstop=\"http://docs.oasis-open.org/wsn/t-1\""
    " xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\""
    " xmlns:tns1=\"http://www.onvif.org/ver10/topics\""
    " xmlns:ptzd=\"urn:vazedada:ptzd:events\"";
constexpr const char* CONCRETE_SET = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";

// Names and values are both escaped here, so callers pass them raw. An empty list gives an empty
// string, which leaves the Source or Data element around it empty.
std::string items(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    text +=
        "<tt:SimpleItem Name=\"" + xml_escape(name) + "\" Value=\"" + xml_escape(value) + "\"/>";
  }
  return text;
}

// The topic and the property operation go in unescaped, so they must already be fit for XML. A
// message with an empty property gets no PropertyOperation attribute at all, rather than an empty
// one.
std::string notification(const EventMessage& message) {
  return std::string("<wsnt:NotificationMessage><wsnt:Topic Dialect=\"") + CONCRETE_SET + "\">" +
         message.topic + "</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" +
         utc_time(message.time) + "\"" +
         (message.property.empty() ? "" : " PropertyOperation=\"" + message.property + "\"") +
         "><tt:Source>" + items(message.source) + "</tt:Source><tt:Data>" + items(message.data) +
         "</tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>";
}

// The hub counts on its own clock, which has no calendar date, so the distance from now is carried
// over to the system clock: an end 30 seconds ahead at 12:00:00 becomes 12:00:30. It is worked out
// anew for each response, so a system clock that was set in between shows in the next one.
SystemClock::time_point system_time(EventHub::Clock::time_point steady) {
  return SystemClock::now() +
         std::chrono::duration_cast<SystemClock::duration>(steady - EventHub::Clock::now());
}

std::string pull_response(EventHub& hub, const std::string& id,
                          const std::vector<EventMessage>& messages) {
  // The subscription may be gone by now, in which case ends gives nothing and the termination time
  // reads as the current time.
  const auto ends = hub.ends(id).value_or(EventHub::Clock::now());
  std::string text = std::string("<tev:PullMessagesResponse") + NAMESPACES + "><tev:CurrentTime>" +
                     utc_time(SystemClock::now()) + "</tev:CurrentTime><tev:TerminationTime>" +
                     utc_time(system_time(ends)) + "</tev:TerminationTime>";
  for (const auto& message : messages) {
    text += notification(message);
  }
  return text + "</tev:PullMessagesResponse>";
}

// Shared by requests to an unknown subscription and by parked pulls whose subscription ended, so a
// client sees the same fault either way.
SoapFault no_subscription() {
  auto fault =
      SoapFault::sender("ter:InvalidArgVal", "no such subscription: it ended or never was");
  fault.detail = "ter:ResourceUnknown";
  return fault;
}

// A fault of WS-BaseNotification's: its name as the subcode and its
// element in the detail. Faults of the event service are the receiver's.
SoapFault notification_fault(const std::string& name, const std::string& reason) {
  auto fault = SoapFault::receiver("wsnt:" + name, reason);
  // The detail is raw markup, so the reason is escaped here. The element must bear the same name
  // as the subcode above, which is why both are built from name.
  fault.detail_element = "<wsnt:" + name + "><wsrf-bf:Timestamp>" + utc_time(SystemClock::now()) +
                         "</wsrf-bf:Timestamp><wsrf-bf:Description>" + xml_escape(reason) +
                         "</wsrf-bf:Description></wsnt:" + name + ">";
  return fault;
}

// The topics a new subscription asked for: every TopicExpression of its
// filter must match. A message content filter is not applied.
std::variant<TopicFilter, SoapFault> topic_filter(pugi::xml_node operation) {
  // Without a Filter element the loop has nothing to walk, and this filter is returned as it was
  // constructed.
  TopicFilter filter;
  for (auto node = child(operation, "Filter").first_child(); !node.empty();
       node = node.next_sibling()) {
    const std::string_view name = node.name();
    // Text and comments between the elements are skipped, and the prefix is ignored: in
    // "wsnt:TopicExpression" the colon is at 4 and the name starts at 5. Without a colon, npos + 1
    // wraps to 0 and the whole name is compared.
    if (node.type() != pugi::node_element || name.substr(name.find(':') + 1) != "TopicExpression") {
      continue;
    }
    // parse reports failure through refusal and why, not through its result, so both are checked
    // before the parsed filter is used. The first refused expression ends the whole request.
    auto refusal = TopicFilter::Refusal::none;
    std::string why;
    auto one = TopicFilter::parse(node, refusal, why);
    if (refusal == TopicFilter::Refusal::unknown_dialect) {
      return notification_fault("TopicExpressionDialectUnknownFault", why);
    }
    if (refusal == TopicFilter::Refusal::invalid_expression) {
      return notification_fault("InvalidTopicExpressionFault", why);
    }
    filter.narrow(std::move(one));
  }
  return filter;
}

// A pull longer than ptzd waits is refused, naming both limits; a limit
// over ours takes as many as we give.
SoapFault pull_too_long() {
  auto fault = SoapFault::sender("ter:InvalidArgVal", "a pull waits at most one minute");
  // LONGEST_PULL counts minutes, so the factor 60 makes it the PT60S sent here. Declaring the
  // constant in another unit would need this factor changed.
  fault.detail_element = "<tev:PullMessagesFaultResponse><tev:MaxTimeout>PT" +
                         std::to_string(LONGEST_PULL.count() * 60) +
                         "S</tev:MaxTimeout><tev:MaxMessageLimit>" + std::to_string(MOST_MESSAGES) +
                         "</tev:MaxMessageLimit></tev:PullMessagesFaultResponse>";
  return fault;
}

// A MessageLimit as xs:int has it; nothing when it is none or below one.
std::optional<std::size_t> message_limit(const std::string& text) {
  // For " +007 " the start is 1, the plus moves it to 2, and end is 5; the digits are "007", the
  // first that is not zero is at 2, and the result is 7.
  std::size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  if (text[at] == '+') {
    ++at;
  }
  const auto end = text.find_last_not_of(" \t\r\n") + 1;
  // A plus alone leaves at equal to end. A character that is no digit counts only before end, so
  // trailing blanks pass while "-5" and "1 2" are refused.
  if (at >= end || text.find_first_not_of("0123456789", at) < end) {
    return std::nullopt;
  }
  const auto digits = text.substr(at, end - at);
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    return std::nullopt;  // zero
  }
  // Anything longer than our limit's digits is over it.
  if (digits.size() - first > 9) {
    // Any value over the limit will do, since the caller takes the smaller of the two. At most
    // nine digits get past this check, and 999999999 fits an unsigned long even at 32 bits, so
    // stoul below cannot overflow.
    return MOST_MESSAGES + 1;
  }
  return static_cast<std::size_t>(std::stoul(digits.substr(first)));
}

// A pull parked until its subscription has a message or its time is up.
class PullWait : public LongPoll {
 public:
  // Keeps a reference to the hub, which must therefore outlive the wait, but its own copy of the
  // id. The limit arrives already cut to MOST_MESSAGES.
  PullWait(EventHub& hub, std::string id, std::size_t limit, EventHub::Clock::time_point due)
      : hub_(hub), id_(std::move(id)), limit_(limit), due_(due) {}
  [[nodiscard]] EventHub::Clock::time_point deadline() const override { return due_; }
  // Waiting is registered under the subscription's id, so disarm needs nothing kept from arm.
  void arm(std::function<void()> wake) override { hub_.wait(id_, std::move(wake)); }
  void disarm() override { hub_.stop_waiting(id_); }
  // The request that parked has long returned from subscription_operation, so this builds the
  // complete HTTP response itself: status, envelope and content type.
  HttpResponse answer() override {
    HttpResponse response;
    response.note.operation = "PullMessages";
    const std::string type = "application/soap+xml; charset=utf-8";
    // The check made before parking no longer counts: the subscription may have expired or been
    // unsubscribed since.
    if (!hub_.exists(id_)) {
      const auto fault = no_subscription();
      response.set(fault.http_status, soap_fault(fault), type);
      response.note.note = "subscription ended while waiting";
      return response;
    }
    // After a timeout this can be empty, and that is still a normal 200 response with no messages
    // in it.
    const auto messages = hub_.take(id_, limit_);
    response.note.note = std::to_string(messages.size()) + " messages after waiting";
    response.set(200, soap_envelope(pull_response(hub_, id_, messages)), type);
    return response;
  }

 private:
  EventHub& hub_;
  std::string id_;
  std::size_t limit_;
  EventHub::Clock::time_point due_;
};

// xs:dateTime in UTC ("2030-01-02T03:04:05Z", fractions ignored).
std::optional<SystemClock::time_point> parse_utc(const std::string& text) {
  std::tm when{};
  char zone = 0;
  // Read as a floating number so that "05.25" is taken whole and the zone letter still follows it.
  double seconds = 0;
  // NOLINTNEXTLINE(cert-err34-c): the widths keep the whole fields in an int
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%c", &when.tm_year, &when.tm_mon,
                  &when.tm_mday, &when.tm_hour, &when.tm_min, &seconds, &zone) != 7 ||
      zone != 'Z' || text.back() != 'Z') {
    return std::nullopt;
  }
  // A tm counts years from 1900 and months from 0, so 2030-01 becomes 130 and 0.
  when.tm_year -= 1900;
  when.tm_mon -= 1;
  when.tm_sec = static_cast<int>(seconds);
  // timegm reads the fields as UTC, where mktime would apply the machine's own time zone.
  const std::time_t made = ::timegm(&when);
  if (made == static_cast<std::time_t>(-1)) {
    return std::nullopt;
  }
  return SystemClock::from_time_t(made);
}

// A termination time as WS-BaseNotification has it: a duration or a UTC
// time. Nothing when it is neither; the default when absent.
std::optional<milliseconds> life_of(pugi::xml_node operation, std::string_view element) {
  const auto given = child(operation, element);
  if (!given) {
    return std::chrono::duration_cast<milliseconds>(DEFAULT_LIFE);
  }
  const std::string text = given.text().get();
  // A duration is tried first, and the UTC time only when that fails. Both end up as a length of
  // time from now, which is what create and renew take.
  if (auto duration = parse_duration(text)) {
    return duration;
  }
  if (const auto when = parse_utc(text)) {
    const auto left = std::chrono::duration_cast<milliseconds>(*when - SystemClock::now());
    // A time already past becomes a life of zero, not a refusal. At 12:00:00, a given 12:05:00
    // yields 300000 ms.
    return std::max(left, milliseconds(0));
  }
  return std::nullopt;
}

std::string subscription_of(const OnvifRequest& request) {
  const auto& path = request.route.path;
  const std::string prefix = SUBSCRIPTION_PATH;
  // Empty when the path lies outside the prefix or is just the prefix; event_operation takes
  // either as a request to the service itself.
  return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : std::string();
}

// The prefix must be one that the enclosing element declares.
std::string times(const char* prefix, EventHub::Clock::time_point ends) {
  const std::string p = prefix;
  return "<" + p + ":CurrentTime>" + utc_time(SystemClock::now()) + "</" + p + ":CurrentTime><" +
         p + ":TerminationTime>" + utc_time(system_time(ends)) + "</" + p + ":TerminationTime>";
}

// Describes a message with one source item and any number of data items. Nothing is escaped, so
// the arguments have to be plain literals as they are below.
std::string description(const char* source, const char* source_type,
                        std::initializer_list<std::pair<const char*, const char*>> data,
                        bool property) {
  std::string text = std::string("<tt:MessageDescription IsProperty=\"") +
                     (property ? "true" : "false") +
                     "\"><tt:Source><tt:SimpleItemDescription Name=\"" + source + "\" Type=\"" +
                     source_type + "\"/></tt:Source><tt:Data>";
  for (const auto& [name, type] : data) {
    text += std::string("<tt:SimpleItemDescription Name=\"") + name + "\" Type=\"" + type + "\"/>";
  }
  return text + "</tt:Data></tt:MessageDescription>";
}

// The text is fixed and does not consult the hub, so a topic added elsewhere must be added here by
// hand for clients to learn of it.
std::string event_properties() {
  const auto preset = description("PTZConfigurationToken", "tt:ReferenceToken",
                                  {{"PresetToken", "tt:ReferenceToken"}}, false);
  // Wraps topics under the tns1 prefix only; the ptzd ones are written out below.
  auto topic = [](const char* name, const std::string& inside) {
    return std::string("<tns1:") + name + " wstop:topic=\"true\">" + inside + "</tns1:" + name +
           ">";
  };
  return std::string("<tev:GetEventPropertiesResponse") + NAMESPACES +
         "><tev:TopicNamespaceLocation>http://www.onvif.org/onvif/ver10/topics/topicns.xml"
         "</tev:TopicNamespaceLocation><wsnt:FixedTopicSet>true</wsnt:FixedTopicSet>"
         "<wstop:TopicSet><tns1:PTZController><tns1:PTZPresets>" +
         topic("Invoked", preset) + topic("Reached", preset) + topic("Left", preset) +
         "</tns1:PTZPresets></tns1:PTZController><ptzd:PTZController>"
         "<ptzd:MoveStatus wstop:topic=\"true\">" +
         description("PTZConfigurationToken", "tt:ReferenceToken",
                     {{"PanTilt", "tt:MoveStatus"}, {"Zoom", "tt:MoveStatus"}}, true) +
         "</ptzd:MoveStatus></ptzd:PTZController><ptzd:Line><ptzd:State wstop:topic=\"true\">" +
         description("Port", "xs:string", {{"Up", "xs:boolean"}, {"Fault", "xs:string"}}, true) +
         "</ptzd:State></ptzd:Line></wstop:TopicSet><wsnt:TopicExpressionDialect>" + CONCRETE_SET +
         "</wsnt:TopicExpressionDialect><wsnt:TopicExpressionDialect>"
         "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete"
         "</wsnt:TopicExpressionDialect><tev:MessageContentFilterDialect>"
         "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter"
         "</tev:MessageContentFilterDialect><tev:MessageContentSchemaLocation>"
         "http://www.onvif.org/onvif/ver10/schema/onvif.xsd"
         "</tev:MessageContentSchemaLocation></tev:GetEventPropertiesResponse>";
}

std::optional<OnvifAnswer> subscription_operation(const OnvifRequest& request, EventHub& hub,
                                                  const std::string& id) {
  const auto& name = request.soap.name;
  const auto& operation = request.soap.operation;
  // Comes before the name is looked at, so any operation on an ended subscription gets this fault,
  // even an unknown one.
  if (!hub.exists(id)) {
    return no_subscription();
  }
  if (name == "PullMessages") {
    const auto wait = parse_duration(child_text(operation, "Timeout"));
    const auto limit = message_limit(child_text(operation, "MessageLimit"));
    if (!wait || !limit) {
      return SoapFault::sender("ter:InvalidArgVal",
                               "PullMessages needs a Timeout (a duration) and a MessageLimit "
                               "of at least 1");
    }
    // A longer Timeout is refused outright, whereas a larger MessageLimit is quietly cut down
    // below.
    if (*wait > LONGEST_PULL) {
      return pull_too_long();
    }
    const auto waits = *wait;
    const auto most = std::min(*limit, MOST_MESSAGES);
    // Pulling keeps the pull point alive for the pull's timeout.
    hub.keep(id, waits);
    auto messages = hub.take(id, most);
    // A zero Timeout asks for an answer at once, so it gets an empty response and is never parked.
    if (!messages.empty() || waits.count() == 0) {
      return pull_response(hub, id, messages);
    }
    // The deadline is fixed here: a pull for PT20S is due 20 seconds from now, however late the
    // wait is armed.
    return std::make_shared<PullWait>(hub, id, most, EventHub::Clock::now() + waits);
  }
  if (name == "Renew") {
    const auto life = life_of(operation, "TerminationTime");
    if (!life) {
      return SoapFault::sender("ter:InvalidArgVal", "TerminationTime is no duration or UTC time");
    }
    hub.renew(id, *life);
    // The end is read back from the hub, so the client is told what the hub holds and not what it
    // asked for. TerminationTime comes first here, the reverse of the order times() writes.
    return std::string("<wsnt:RenewResponse") + NAMESPACES + ">" + "<wsnt:TerminationTime>" +
           utc_time(system_time(hub.ends(id).value_or(EventHub::Clock::now()))) +
           "</wsnt:TerminationTime><wsnt:CurrentTime>" + utc_time(SystemClock::now()) +
           "</wsnt:CurrentTime></wsnt:RenewResponse>";
  }
  if (name == "Unsubscribe") {
    hub.remove(id);
    return std::string("<wsnt:UnsubscribeResponse") + NAMESPACES + "/>";
  }
  if (name == "SetSynchronizationPoint") {
    hub.synchronize(id);
    return std::string("<tev:SetSynchronizationPointResponse") + NAMESPACES + "/>";
  }
  return std::nullopt;
}

}  // namespace

std::optional<OnvifAnswer> event_operation(const OnvifRequest& request) {
  // Without a hub the route has no event service, and the request is left to the caller.
  if (request.route.events == nullptr) {
    return std::nullopt;
  }
  auto& hub = *request.route.events;
  const auto& name = request.soap.name;
  // Tested before any name, so an operation of the service itself, such as GetEventProperties, is
  // not answered at a subscription's address.
  if (const auto id = subscription_of(request); !id.empty()) {
    return subscription_operation(request, hub, id);
  }
  if (name == "GetServiceCapabilities") {
    return std::string("<tev:GetServiceCapabilitiesResponse") + NAMESPACES + ">" +
           events_capabilities() + "</tev:GetServiceCapabilitiesResponse>";
  }
  if (name == "GetEventProperties") {
    return event_properties();
  }
  if (name == "CreatePullPointSubscription") {
    const auto life = life_of(request.soap.operation, "InitialTerminationTime");
    if (!life) {
      return SoapFault::sender("ter:InvalidArgVal",
                               "InitialTerminationTime is no duration or UTC time");
    }
    // The life and the filter are both checked before create is called, so a refused request
    // leaves no subscription behind.
    auto filter = topic_filter(request.soap.operation);
    if (auto* refused = std::get_if<SoapFault>(&filter)) {
      return *refused;
    }
    std::string id;
    // The filter is moved into the predicate, which owns it from then on; the local variant must
    // not be read afterwards. create also fills in the id.
    const auto made = hub.create(request.route.remote, *life, id,
                                 [only = std::get<TopicFilter>(std::move(filter))](
                                     const std::string& topic) { return only.matches(topic); });
    if (made != EventHub::Made::ok) {
      auto fault = SoapFault::receiver(
          "ter:Action", made == EventHub::Made::per_client
                            ? "too many subscriptions from this address: unsubscribe one first"
                            : "too many subscriptions: try again later");
      fault.detail = "ter:TooManySubscriptions";
      return fault;
    }
    // The id is appended to SUBSCRIPTION_PATH, exactly what subscription_of cuts off again when
    // the client calls this address.
    return std::string("<tev:CreatePullPointSubscriptionResponse") + NAMESPACES +
           "><tev:SubscriptionReference><wsa5:Address>" +
           xml_escape(request.base + SUBSCRIPTION_PATH + id) +
           "</wsa5:Address></tev:SubscriptionReference>" +
           times("wsnt", hub.ends(id).value_or(EventHub::Clock::now())) +
           "</tev:CreatePullPointSubscriptionResponse>";
  }
  return std::nullopt;
}

}  // namespace ptzd
