// What the page tells the show, one number an event, as web_host.cpp reads
// them at its waits: the kind, the modifiers, the key's USB HID usage and
// the layout's character, packed by the fields of page_protocol.json.
import { protocol } from "./protocol.js";

const { eventFields: field, eventKinds: kind, modifiers: bit } = protocol;

// KeyboardEvent.code names the physical key; the show takes USB HID usages.
const usages = {
  Enter: 0x28, Escape: 0x29, Backspace: 0x2a, Tab: 0x2b, Space: 0x2c, Minus: 0x2d, Equal: 0x2e,
  BracketLeft: 0x2f, BracketRight: 0x30, Backslash: 0x31, IntlHash: 0x32, Semicolon: 0x33, Quote: 0x34,
  Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, Insert: 0x49, Home: 0x4a, PageUp: 0x4b,
  Delete: 0x4c, End: 0x4d, PageDown: 0x4e, ArrowRight: 0x4f, ArrowLeft: 0x50, ArrowDown: 0x51,
  ArrowUp: 0x52, NumpadDivide: 0x54, NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57,
  NumpadEnter: 0x58, Numpad0: 0x62, NumpadDecimal: 0x63, IntlBackslash: 0x64,
};
for (let i = 0; i < 26; ++i) usages["Key" + String.fromCharCode(65 + i)] = 0x04 + i;
for (let i = 1; i <= 9; ++i) usages["Digit" + i] = 0x1d + i;
usages.Digit0 = 0x27;
for (let i = 1; i <= 12; ++i) usages["F" + i] = 0x39 + i;
for (let i = 1; i <= 9; ++i) usages["Numpad" + i] = 0x58 + i;

function keyOf(modifiers, usage, layout) {
  return (kind.key << field.kind) | (modifiers << field.modifiers) | (usage << field.usage) | (layout << field.layout);
}

// The show's key for a keydown, or null where the show has no such key.
export function keyEvent(event) {
  const usage = usages[event.code];
  if (usage === undefined) return null;
  // The layout's character for the key without Shift, where it is printable ASCII.
  let layout = event.key.length === 1 ? event.key.charCodeAt(0) : 0;
  if (layout < 0x20 || layout >= 0x7f) layout = 0;
  else if (/[a-zA-Z]/.test(event.key)) layout = event.key.toLowerCase().charCodeAt(0);
  else if (event.shiftKey) layout = 0;
  const modifiers = (event.shiftKey ? bit.shift : 0) | (event.ctrlKey ? bit.ctrl : 0) | (event.altKey ? bit.alt : 0) |
    (event.getModifierState("CapsLock") ? bit.capsLock : 0) | (event.getModifierState("NumLock") ? bit.numLock : 0);
  return keyOf(modifiers, usage, layout);
}

// A tap or click on the picture: the space bar, which any hold takes as a key.
export const tapEvent = keyOf(0, usages.Space, 0x20);

export function pauseEvent(paused) {
  return (kind.pause << field.kind) | (paused ? 1 : 0);
}

export const endEvent = kind.end << field.kind;
