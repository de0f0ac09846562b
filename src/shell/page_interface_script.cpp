#include "shell/page_interface_script.h"

#include <nlohmann/json.hpp>

namespace vorlen::shell {

namespace {

// Requests go out as {key, cmd, args: JSON text} over a reply-carrying message
// channel. The native side answers [true, JSON text, events] or [false,
// failure text, events]; a dropped request gets WebKit's automatic
// `undefined`, and such a call stays pending for ever, as an unanswered
// request should.
//
// Events arrive through one outstanding request on the event channel: the
// native side holds it until events for our listeners are queued and answers
// them as one batch, in order; the script then asks again. Events queued
// while no such request is open ride along with the next answer (the
// `events` above) and are handed out before that answer settles.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const KEY = @KEY@;
  const channels = window.webkit && window.webkit.messageHandlers;
  if (!channels || !channels.vorlenInvoke || !channels.vorlenEvents) return;
  const invokeChannel = channels.vorlenInvoke;
  const eventChannel = channels.vorlenEvents;
  const postInvoke = invokeChannel.postMessage.bind(invokeChannel);
  const postEvents = eventChannel.postMessage.bind(eventChannel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const NativePromise = Promise;
  const defer = setTimeout;

  function invoke(name, args = {}) {
    return new NativePromise((resolve, reject) => {
      let argsText;
      try {
        argsText = stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(String(error));
        return;
      }
      postInvoke({ key: KEY, cmd: String(name), args: argsText }).then((answer) => {
        if (!isArray(answer) || answer.length !== 3) return;
        dispatchEvents(answer[2]);
        if (answer[0] === true) {
          let value;
          try {
            value = parse(answer[1]);
          } catch (error) {
            reject(String(error));
            return;
          }
          resolve(value);
        } else {
          reject(String(answer[1]));
        }
      }, (error) => reject(String((error && error.message) || error)));
    });
  }

  const handlers = new Map();
  let nextHandlerId = 1;
  let waiting = false;

  function dispatchEvents(batch) {
    if (typeof batch !== 'string') return;
    let items = [];
    try {
      items = parse(batch);
    } catch (_) {
      items = [];
    }
    for (const item of items) {
      for (const id of item.handlers) {
        const handler = handlers.get(id);
        if (!handler) continue;
        try {
          handler({ event: item.event, payload: item.payload });
        } catch (error) {
          defer(() => { throw error; });
        }
      }
    }
  }

  function waitForEvents() {
    if (waiting) return;
    waiting = true;
    postEvents({ key: KEY }).then((batch) => {
      waiting = false;
      if (typeof batch !== 'string') return;
      dispatchEvents(batch);
      if (handlers.size > 0) waitForEvents();
    }, () => { waiting = false; });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return NativePromise.reject('The event handler is not a function.');
    const id = nextHandlerId++;
    const name = String(event);
    handlers.set(id, handler);
    waitForEvents();
    return invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler: id }).then(
      () => () => {
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      },
      (error) => {
        handlers.delete(id);
        throw error;
      });
  }

  const windowCommand = (command) => () => invoke('plugin:window|' + command, { label: 'main' });
  const currentWindow = Object.freeze({
    minimize: windowCommand('minimize'),
    toggleMaximize: windowCommand('toggle_maximize'),
    close: windowCommand('close'),
    startDragging: windowCommand('start_dragging'),
    internalToggleMaximize: windowCommand('internal_toggle_maximize'),
  });

  Object.defineProperty(window, 'vorlenShell', {
    value: Object.freeze({ desktop: true, invoke, listen, window: currentWindow }),
    writable: false,
    enumerable: true,
    configurable: false,
  });

  // Only a press directly on a marked element moves the window: buttons and
  // other controls inside a drag region stay clickable.
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute('data-drag-region')) return;
    event.preventDefault();
    if (event.detail === 2) {
      currentWindow.internalToggleMaximize().catch(() => {});
    } else if (event.detail === 1) {
      currentWindow.startDragging().catch(() => {});
    }
  }, true);
})();
)JS";

}  // namespace

std::string page_interface_script(std::string_view invoke_key) {
    std::string script(kScript);
    // The key is written as a JSON string literal, never as raw text.
    const std::string literal = nlohmann::json(std::string(invoke_key)).dump();
    const std::string marker = "@KEY@";
    script.replace(script.find(marker), marker.size(), literal);
    return script;
}

}  // namespace vorlen::shell
