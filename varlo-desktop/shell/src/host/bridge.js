// The page's only way to the native side, defined before any page script runs:
//   window.varloHost.invoke(cmd, args) -> promise of the JSON answer; rejected with the plain
//                                         message text
//   window.varloHost.listen(event, handler) -> promise of a function that stops listening;
//                                              handler({event, payload})
//   window.varloHost.writeText(text) -> promise; the shell's clipboard write
// Calls and answers cross as JSON text; events arrive through __varloEmit(name, payloadText),
// which the native side calls with both as arguments.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.varlo;
  const listeners = new Map();

  const send = (message) => {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return channel.postMessage(text).then(
      (answer) => {
        const r = JSON.parse(answer);
        if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
        return r.ok;
      },
      (e) => {
        throw String(e && e.message ? e.message : e);
      });
  };

  const host = Object.freeze({
    invoke(cmd, args) {
      return send({ op: 'invoke', cmd: String(cmd), args: args === undefined ? null : args });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(handler);
      return Promise.resolve(() => {
        const list = listeners.get(name) || [];
        const i = list.indexOf(handler);
        if (i >= 0) list.splice(i, 1);
      });
    },
    writeText(text) {
      return send({ op: 'writeText', text: String(text) });
    },
  });

  const emit = (event, payloadText) => {
    const payload = JSON.parse(payloadText);
    for (const handler of [...(listeners.get(event) || [])]) {
      try {
        handler({ event, payload });
      } catch (e) {
        // A faulty handler must not keep the event from the others; the page's own error hook
        // still sees the fault.
        setTimeout(() => { throw e; });
      }
    }
  };

  Object.defineProperty(window, 'varloHost', { value: host, enumerable: true });
  Object.defineProperty(window, '__varloEmit', { value: emit });
})();
