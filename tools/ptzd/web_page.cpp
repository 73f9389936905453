// The keypad page at /: one static file, no framework and no build step.
// Hold an arrow to move, let go to stop; the page also stops the camera
// when it loses focus or is hidden. While a button is held the move is sent
// again every two seconds, so the dead-man timer never ends a held move and
// always ends one whose page went away. Every target is at least 48 CSS px
// on a side for a thumb; on a desktop the arrow keys move while held, + and
// - zoom and space stops. The line's state and what the camera does are
// polled, and faults are said in words a guard can act on.
#include "ptzd/http_handlers.hpp"

namespace ptzd {
namespace {

// The script keeps one hold at a time in `held`. press() first calls release(), so a second button
// stops the first and just one interval runs; release() clears `held`, so a lostpointercapture
// that follows pointerup sends no second stop. Each move or lens request carries timeout_ms 5000
// and is repeated every 2000 ms, so when the repeat at 2 s is lost, the one at 4 s still comes
// within the first request's 5 s. The raw string ends at its closing delimiter, so that sequence
// must not appear inside the page.
constexpr const char* PAGE = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ptzd</title>
<style>
*{box-sizing:border-box}
body{font-family:sans-serif;margin:0 auto;padding:10px;max-width:560px;background:#111;color:#eee;font-size:18px}
h1{font-size:1.2em;margin:0 0 8px}
button,select,input{font-size:1em;min-height:48px;min-width:48px;border-radius:10px;border:1px solid #555;background:#2a2a2a;color:#eee}
select,#presetName{width:100%}
label{display:block;margin:8px 0}
.row{display:flex;gap:8px;margin:8px 0}.row>*{flex:1}
.pad{display:grid;grid-template-columns:repeat(3,1fr);gap:8px;margin:10px 0}
.pad button{aspect-ratio:1/1;font-size:1.6em}
.pad button,.lens button{user-select:none;-webkit-user-select:none;touch-action:none}
.pad button:active,.lens button:active,.held{background:#4a6 !important}
.lens{display:grid;grid-template-columns:1fr 1fr;gap:8px;margin:10px 0}
#speed{width:100%;min-height:48px}
#line{padding:10px;border-radius:10px;margin:8px 0;background:#264}
#line.down{background:#822}
#moving{min-height:1.4em}
#status{min-height:1.4em;color:#fc6}
ul{padding-left:0;list-style:none} li{display:flex;gap:8px;margin:8px 0} li .go{flex:1}
.confirm{background:#822}
</style></head><body>
<h1>ptzd</h1>
<div id="line" role="status">Connecting…</div>
<label>Camera <select id="camera"></select></label>
<div id="moving" aria-live="polite"></div>
<div class="pad">
<button data-move="up-left" aria-label="up left">&#8598;</button><button data-move="up" aria-label="up">&#8593;</button><button data-move="up-right" aria-label="up right">&#8599;</button>
<button data-move="left" aria-label="left">&#8592;</button><button id="stop" aria-label="stop">&#9632;</button><button data-move="right" aria-label="right">&#8594;</button>
<button data-move="down-left" aria-label="down left">&#8601;</button><button data-move="down" aria-label="down">&#8595;</button><button data-move="down-right" aria-label="down right">&#8600;</button>
</div>
<label>Speed <input id="speed" type="range" min="1" max="100" value="50"></label>
<div class="lens">
<button data-lens="zoom" data-dir="tele">Zoom in</button><button data-lens="zoom" data-dir="wide">Zoom out</button>
<button data-lens="focus" data-dir="near">Focus near</button><button data-lens="focus" data-dir="far">Focus far</button>
<button data-lens="iris" data-dir="open">Iris open</button><button data-lens="iris" data-dir="close">Iris close</button>
</div>
<div class="row"><button id="home">Home</button></div>
<div class="row" id="aux"></div>
<div class="row"><input id="presetName" placeholder="preset name" maxlength="64" aria-label="preset name"><button id="store">Store</button></div>
<ul id="presets"></ul>
<div id="status" role="alert"></div>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
let held = null, repeat = null;
function camera() { return $("camera").value; }
// What a person at a monitor can act on, not the wire's own words.
function plain(status, data) {
  if (status === 503) return "The camera line is not working (a cable or the adapter). It is being retried; try again in a moment.";
  if (status === 401) return "Please sign in again.";
  if (status === 404) return "That camera or preset is not there any more.";
  if (status === 409) return data.error || "That name is taken.";
  if (status === 400) return "The camera did not take that: " + (data.error || "a wrong value");
  if (status === 0) return "ptzd cannot be reached. Check the network.";
  return "Something went wrong (" + status + "). Try again.";
}
async function api(method, path, body) {
  let response, data = {};
  try {
    response = await fetch("/api" + path, {method, credentials: "same-origin",
      headers: body ? {"Content-Type": "application/json"} : {}, body: body ? JSON.stringify(body) : undefined});
    data = await response.json().catch(() => ({}));
  } catch (e) { $("status").textContent = plain(0, {}); return {}; }
  if (!response.ok) $("status").textContent = plain(response.status, data);
  else if (method !== "GET") $("status").textContent = "";
  return data;
}
function send(h) {
  if (h.kind === "move") {
    return api("POST", "/cameras/" + camera() + "/move", {direction: h.dir, speed: Number($("speed").value), timeout_ms: 5000});
  }
  return api("POST", "/cameras/" + camera() + "/" + h.kind, {direction: h.dir, timeout_ms: 5000});
}
function press(h, button) {
  release();
  held = h; held.button = button; if (button) button.classList.add("held");
  send(h);
  repeat = setInterval(() => { if (held) send(held); }, 2000);
}
function release() {
  if (!held) return;
  const h = held; held = null; clearInterval(repeat); if (h.button) h.button.classList.remove("held");
  if (h.kind === "move") api("POST", "/cameras/" + camera() + "/stop");
  else api("POST", "/cameras/" + camera() + "/" + h.kind, {direction: "stop"});
}
function hold(button, h) {
  button.addEventListener("pointerdown", (e) => { e.preventDefault(); button.setPointerCapture && button.setPointerCapture(e.pointerId); press(h, button); });
  for (const end of ["pointerup", "pointercancel", "lostpointercapture"]) button.addEventListener(end, release);
  button.addEventListener("contextmenu", (e) => e.preventDefault());
}
document.querySelectorAll("[data-move]").forEach((b) => hold(b, {kind: "move", dir: b.dataset.move}));
document.querySelectorAll("[data-lens]").forEach((b) => hold(b, {kind: b.dataset.lens, dir: b.dataset.dir}));
$("stop").addEventListener("click", () => { release(); api("POST", "/cameras/" + camera() + "/stop"); });
$("home").addEventListener("click", () => api("POST", "/cameras/" + camera() + "/home"));
for (let n = 1; n <= 2; ++n) {
  for (const on of [true, false]) {
    const b = document.createElement("button"); b.textContent = "Aux " + n + (on ? " on" : " off");
    b.onclick = () => api("POST", "/cameras/" + camera() + "/aux", {number: n, on}); $("aux").append(b);
  }
}
// A desktop's keys: arrows move while held, + and - zoom, space stops.
const keys = {ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down"};
document.addEventListener("keydown", (e) => {
  if (e.target.tagName === "INPUT" && e.target.type !== "range" || e.repeat) return;
  const dir = keys[e.key];
  if (dir) { e.preventDefault(); press({kind: "move", dir, key: e.key}, document.querySelector("[data-move='" + dir + "']")); }
  else if (e.key === "+" || e.key === "=") press({kind: "zoom", dir: "tele", key: e.key}, null);
  else if (e.key === "-") press({kind: "zoom", dir: "wide", key: e.key}, null);
  else if (e.key === " ") { e.preventDefault(); release(); api("POST", "/cameras/" + camera() + "/stop"); }
});
document.addEventListener("keyup", (e) => { if (held && held.key === e.key) release(); });
window.addEventListener("blur", release);
document.addEventListener("visibilitychange", () => { if (document.hidden) release(); });
window.addEventListener("pagehide", release);
async function loadPresets() {
  const data = await api("GET", "/cameras/" + camera() + "/presets");
  const list = $("presets"); list.textContent = "";
  for (const p of data.presets || []) {
    const li = document.createElement("li");
    const go = document.createElement("button"); go.className = "go"; go.textContent = p.name;
    go.onclick = () => api("POST", "/cameras/" + camera() + "/presets/" + p.token + "/go");
    const del = document.createElement("button"); del.textContent = "Delete"; del.title = "delete " + p.name;
    // Deleting asks once more: the second press within 4 s deletes.
    del.onclick = async () => {
      if (!del.classList.contains("confirm")) {
        del.classList.add("confirm"); del.textContent = "Delete " + p.name + "?";
        setTimeout(() => { del.classList.remove("confirm"); del.textContent = "Delete"; }, 4000);
        return;
      }
      await api("DELETE", "/cameras/" + camera() + "/presets/" + p.token); loadPresets();
    };
    li.append(go, del); list.append(li);
  }
}
$("store").addEventListener("click", async () => {
  const name = $("presetName").value.trim(); if (!name) return;
  await api("POST", "/cameras/" + camera() + "/presets", {name}); $("presetName").value = ""; loadPresets();
});
$("camera").addEventListener("change", () => { release(); loadPresets(); refresh(); });
const words = {pan: ["left", "", "right"], tilt: ["down", "", "up"], zoom: ["zooming out", "", "zooming in"],
               focus: ["focus near", "", "focus far"], iris: ["iris closing", "", "iris opening"]};
async function refresh() {
  const data = await api("GET", "/cameras");
  const line = $("line");
  if (data.line === undefined) return data;
  line.className = data.line_up ? "" : "down";
  line.textContent = data.line_up ? "Line " + data.line + ": working" : "Line " + data.line + ": NOT WORKING, being retried";
  const c = (data.cameras || []).find((x) => String(x.address) === camera());
  if (c) {
    const doing = Object.keys(words).map((k) => words[k][c.motion[k] + 1]).filter((w) => w);
    $("moving").textContent = "Camera " + c.address + ": " + (doing.length ? "moving " + doing.join(", ") : "still");
  }
  return data;
}
(async () => {
  const data = await api("GET", "/cameras");
  for (const c of data.cameras || []) {
    const o = document.createElement("option"); o.value = c.address; o.textContent = "Camera " + c.address; $("camera").append(o);
  }
  document.body.dataset.ready = "1";
  loadPresets(); refresh();
  setInterval(refresh, 1500);
})();
</script></body></html>
)PAGE";

}  // namespace

// Answers the page's own address and leaves everything else to the caller: false means `response`
// was not touched, so it can still be filled elsewhere; true means status, headers and body are
// set. The page is the same for each request, and nothing from `request` is copied into it. Its
// script does the rest through paths under /api on the same host, which this function does not
// answer.
bool answer_web_page(const HttpRequest& request, HttpResponse& response) {
  // The path has to be exactly "/". A POST to "/" is declined in the same way as another path.
  // HEAD is taken along with GET and has the same headers and body set here. Both tests come
  // before the first header is added, since a header left behind on a false return could end up in
  // an answer that has nothing to do with this page.
  if (request.path != "/" || (request.method != "GET" && request.method != "HEAD")) {
    return false;
  }
  // With no-store a browser keeps no copy of the page, so a reload brings the script built into
  // the running program, which fits its /api paths; a cached one from before an upgrade might not.
  // emplace_back appends and does not replace, so a Cache-Control header already in the list would
  // be joined by a second.
  response.headers.emplace_back("Cache-Control", "no-store");
  // The page's script and style are inline, so 'unsafe-inline' is what lets them work; without it
  // the browser shows bare controls that do nothing. These two directives replace default-src for
  // their kinds and do not list 'self', so moving the script or style to a file of its own needs a
  // change here. Other loads fall back to default-src 'self': fetch() to "/api/..." on the same
  // origin passes, while an image from a data: URL or another host is blocked.
  response.headers.emplace_back(
      "Content-Security-Policy",
      "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'");
  // PAGE goes out unchanged, with no values filled in, because the script gets them after loading:
  // it fetches the cameras, adds an option for each, and loads the presets after that because
  // their path needs the chosen camera's address. From then on it polls every 1500 ms. Motion
  // values -1, 0 and 1 pick a word by adding 1: pan -1 gives index 0, "left", and 0 gives the
  // empty word, which is filtered out. The charset has to stay UTF-8, since the text holds a
  // literal ellipsis.
  response.set(200, PAGE, "text/html; charset=utf-8");
  return true;
}

}  // namespace ptzd
