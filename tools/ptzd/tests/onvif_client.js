// Drives ptzd through the npm "onvif" client, one step per command-line
// call, and prints one JSON line with the outcome:
//   node onvif_client.js HOST PORT USER PASSWORD STEP [ARGS...]
// Steps: connect, move PROFILE X Y ZOOM [TIMEOUT_MS], stop PROFILE,
// set-preset PROFILE NAME, presets PROFILE, goto-preset PROFILE TOKEN,
// remove-preset PROFILE TOKEN, status PROFILE, home PROFILE,
// events-after-goto PROFILE TOKEN (subscribe, recall the preset, pull
// until a Reached message or ten pulls), imaging SOURCE (settings, a focus
// move far, its status, a stop),
// aux-commands (the first node's), aux PROFILE DATA, stream PROFILE (its
// RTSP URI and the encoder the client found for it).
"use strict";
const path = require("path");
const onvif = require(path.join(process.env.ONVIF_MODULES || "node_modules", "onvif"));

const [host, port, username, password, step, ...args] = process.argv.slice(2);

function finish(error, result) {
  process.stdout.write(JSON.stringify(error ? {ok: false, error: String(error.message || error)}
                                            : {ok: true, result: result === undefined ? null : result}) + "\n");
  process.exit(0);
}

const cam = new onvif.Cam({hostname: host, port: Number(port), username, password, timeout: 5000,
                            autoconnect: false});
cam.connect((error) => {
  if (error) return finish(error);
  const profileToken = args[0];
  switch (step) {
    case "connect":
      return finish(null, {profiles: cam.profiles.map((p) => p.$.token),
                           ptz: Boolean(cam.uri && cam.uri.ptz),
                           media2: Boolean(cam.media2Support)});
    case "move": {
      const options = {profileToken, x: Number(args[1]), y: Number(args[2]), zoom: Number(args[3])};
      if (args[4] !== undefined) options.timeout = Number(args[4]);
      return cam.continuousMove(options, (e) => finish(e));
    }
    case "stop":
      return cam.stop({profileToken, panTilt: true, zoom: true}, (e) => finish(e));
    case "set-preset":
      return cam.setPreset({profileToken, presetName: args[1]}, (e, data) =>
        finish(e, e ? undefined : data[0].setPresetResponse[0].presetToken[0]));
    case "presets":
      return cam.getPresets({profileToken}, (e, presets) => finish(e, presets));
    case "goto-preset":
      return cam.gotoPreset({profileToken, preset: args[1]}, (e) => finish(e));
    case "remove-preset":
      return cam.removePreset({profileToken, presetToken: args[1]}, (e) => finish(e));
    case "status":
      return cam.getStatus({profileToken}, (e, status) => finish(e, status));
    case "home":
      return cam.setHomePosition({profileToken}, (e) => e ? finish(e)
        : cam.gotoHomePosition({profileToken}, (e2) => finish(e2)));
    case "events-after-goto":
      return cam.createPullPointSubscription((e, subscription) => {
        if (e) return finish(e);
        const address = subscription.subscriptionReference.address.href;
        const topics = [];
        let pulls = 0;
        const pull = () => cam.pullMessages({messageLimit: 10}, (e2, data) => {
          if (e2) return finish(e2);
          pulls += 1;
          const messages = data.notificationMessage === undefined ? []
            : [].concat(data.notificationMessage);
          for (const message of messages) {
            const topic = typeof message.topic === "string" ? message.topic : message.topic._;
            const simple = [].concat(message.message.message.data.simpleItem || []);
            topics.push({topic, data: Object.fromEntries(simple.map((item) => [item.$.Name, String(item.$.Value)]))});
          }
          if (topics.some((t) => t.topic.endsWith("PTZPresets/Reached")) || pulls >= 10) {
            return cam.unsubscribe((e3) => finish(e3, {address, topics}));
          }
          return pull();
        });
        return cam.gotoPreset({profileToken, preset: args[1]}, (e2) => e2 ? finish(e2) : pull());
      });
    case "imaging": {
      const token = args[0];
      return cam.getImagingSettings({token}, (e, settings) => {
        if (e) return finish(e);
        return cam.imagingMove({token, continuous: {speed: 0.5}}, (e2) => {
          if (e2) return finish(e2);
          return cam.imagingGetStatus({token}, (e3, status) => {
            if (e3) return finish(e3);
            return cam.imagingStop({token}, (e4) => finish(e4, {settings, status}));
          });
        });
      });
    }
    case "aux-commands":
      return cam.getNodes((e, nodes) => finish(e, e ? undefined
        : [].concat(Object.values(nodes)[0].auxiliaryCommands || [])));
    case "aux":
      return cam.ptzSendAuxiliaryCommand({profileToken, data: args[1]}, (e) => finish(e));
    case "stream":
      return cam.getStreamUri({protocol: "RTSP", profileToken}, (e, stream) => {
        if (e) return finish(e);
        const profile = cam.profiles.find((p) => p.$.token === profileToken) || {};
        const encoder = profile.videoEncoderConfiguration || null;
        return finish(null, {uri: stream.uri, encoder});
      });
    default:
      return finish(new Error("unknown step " + step));
  }
});
