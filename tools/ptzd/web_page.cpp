// The keypad page at /: one static file, no framework and no build step.
// Hold an arrow to move, let go to stop; the page also stops the camera
// when it loses focus or is hidden. While a button is held the move is sent
// again every two seconds, so the dead-man timer never ends a held move and
// always ends one whose page went away.
#include "http_handlers.hpp"

namespace ptzd {
namespace {

constexpr const char* PAGE = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<title>ptzd</title>
<style>
body{font-family:sans-serif;margin:0;padding:12px;background:#111;color:#eee;touch-action:manipulation}
h1{font-size:1.2em;margin:0 0 8px}
select,input,button{font-size:1.1em}
.pad{display:grid;grid-template-columns:repeat(3,5em);grid-template-rows:repeat(3,5em);gap:6px;margin:12px 0}
.pad button,.lens button{border-radius:10px;border:1px solid #555;background:#2a2a2a;color:#eee;user-select:none;-webkit-user-select:none;touch-action:none}
.pad button:active,.lens button:active,.held{background:#4a6 !important}
.lens{display:grid;grid-template-columns:repeat(2,7.5em);gap:6px;margin-bottom:12px}
.lens button{height:3em}
#status{min-height:1.4em;color:#fc6}
ul{padding-left:0;list-style:none} li{margin:4px 0}
</style></head><body>
<h1>ptzd</h1>
<label>Camera <select id="camera"></select></label>
<div class="pad">
<button data-move="up-left">&#8598;</button><button data-move="up">&#8593;</button><button data-move="up-right">&#8599;</button>
<button data-move="left">&#8592;</button><button id="stop">&#9632;</button><button data-move="right">&#8594;</button>
<button data-move="down-left">&#8601;</button><button data-move="down">&#8595;</button><button data-move="down-right">&#8600;</button>
</div>
<label>Speed <input id="speed" type="range" min="1" max="100" value="50"></label>
<div class="lens">
<button data-lens="zoom" data-dir="tele">Zoom in</button><button data-lens="zoom" data-dir="wide">Zoom out</button>
<button data-lens="focus" data-dir="near">Focus near</button><button data-lens="focus" data-dir="far">Focus far</button>
<button data-lens="iris" data-dir="open">Iris open</button><button data-lens="iris" data-dir="close">Iris close</button>
</div>
<div><input id="presetName" placeholder="preset name" maxlength="64"> <button id="store">Store</button></div>
<ul id="presets"></ul>
<div id="status"></div>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
let held = null, repeat = null;
function camera() { return $("camera").value; }
async function api(method, path, body) {
  const response = await fetch("/api" + path, {method, credentials: "same-origin",
    headers: body ? {"Content-Type": "application/json"} : {}, body: body ? JSON.stringify(body) : undefined});
  const data = await response.json().catch(() => ({}));
  $("status").textContent = response.ok ? "" : (data.error || ("HTTP " + response.status));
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
  held = h; held.button = button; button.classList.add("held");
  send(h);
  repeat = setInterval(() => { if (held) send(held); }, 2000);
}
function release() {
  if (!held) return;
  const h = held; held = null; clearInterval(repeat); h.button.classList.remove("held");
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
window.addEventListener("blur", release);
document.addEventListener("visibilitychange", () => { if (document.hidden) release(); });
window.addEventListener("pagehide", release);
async function loadPresets() {
  const data = await api("GET", "/cameras/" + camera() + "/presets");
  const list = $("presets"); list.textContent = "";
  for (const p of data.presets || []) {
    const li = document.createElement("li");
    const go = document.createElement("button"); go.textContent = p.name;
    go.onclick = () => api("POST", "/cameras/" + camera() + "/presets/" + p.token + "/go");
    const del = document.createElement("button"); del.textContent = "\u2715"; del.title = "clear " + p.name;
    del.onclick = async () => { await api("DELETE", "/cameras/" + camera() + "/presets/" + p.token); loadPresets(); };
    li.append(go, " ", del); list.append(li);
  }
}
$("store").addEventListener("click", async () => {
  const name = $("presetName").value.trim(); if (!name) return;
  await api("POST", "/cameras/" + camera() + "/presets", {name}); $("presetName").value = ""; loadPresets();
});
$("camera").addEventListener("change", () => { release(); loadPresets(); });
(async () => {
  const data = await api("GET", "/cameras");
  for (const c of data.cameras || []) {
    const o = document.createElement("option"); o.value = c.address; o.textContent = "Camera " + c.address; $("camera").append(o);
  }
  document.body.dataset.ready = "1";
  loadPresets();
})();
</script></body></html>
)PAGE";

}  // namespace

bool answer_web_page(const HttpRequest& request, HttpResponse& response) {
  if (request.path != "/" || (request.method != "GET" && request.method != "HEAD")) {
    return false;
  }
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back(
      "Content-Security-Policy",
      "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'");
  response.set(200, PAGE, "text/html; charset=utf-8");
  return true;
}

}  // namespace ptzd
