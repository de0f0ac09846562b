#include "shell/page_interface_script.h"

#include <nlohmann/json.hpp>

namespace vorlen::shell {

namespace {

// Requests go out as {key, page, id, cmd, args: JSON text} over a message
// channel that carries no answer. `page` is this document's own token and
// `id` the request's number in it. The native side answers later by calling
// the inbox below: answer(page, id, ok, text) with the value's JSON text or
// the failure text. A dropped request is never answered, and its call stays
// pending for ever, as an unanswered request should.
//
// Events come the same way, as batches for this document's listeners:
// events(page, batch), in the order they were emitted and before the answer
// of any command that emitted them. Calls meant for another document (an
// earlier one in this view) carry another token and are ignored.
//
// Scripts of the page run after this one and may replace globals and
// prototype methods. Everything the functions below use after injection is
// taken here, before any of them runs, and called without looking anything
// up on a prototype: a replaced Map method, `String` or promise `then` never
// sees a call's resolve or reject functions. No promise of ours is chained
// with `then` either, which would look up the promise's constructor.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const KEY = @KEY@;
  const INBOX = @INBOX@;
  const channels = window.webkit && window.webkit.messageHandlers;
  if (!channels || !channels.vorlenInvoke) return;
  const invokeChannel = channels.vorlenInvoke;
  const postInvoke = invokeChannel.postMessage.bind(invokeChannel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const toText = String;
  const isArray = Array.isArray;
  const NativePromise = Promise;
  const NativeMap = Map;
  const defer = setTimeout;
  // uncurry(f)(self, ...args) runs f with `self` as this: a bound intrinsic
  // `call`, so later changes to Function.prototype do not reach it either.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const rejected = Promise.reject.bind(Promise);
  const PAGE = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join('-');

  const calls = new NativeMap();
  let nextCallId = 1;

  // Sends one request; its answer calls `resolve` or `reject`, once.
  function request(name, args, resolve, reject) {
    let argsText;
    try {
      argsText = stringify(args === undefined ? {} : args);
    } catch (error) {
      reject(toText(error));
      return;
    }
    const id = nextCallId++;
    mapSet(calls, id, { resolve, reject });
    try {
      postInvoke({ key: KEY, page: PAGE, id, cmd: toText(name), args: argsText });
    } catch (error) {
      mapDelete(calls, id);
      reject(toText((error && error.message) || error));
    }
  }

  function invoke(name, args = {}) {
    return new NativePromise((resolve, reject) => request(name, args, resolve, reject));
  }

  function answer(page, id, ok, text) {
    if (page !== PAGE) return;
    const call = mapGet(calls, id);
    if (!call) return;
    mapDelete(calls, id);
    if (!ok) {
      call.reject(toText(text));
      return;
    }
    let value;
    try {
      value = parse(text);
    } catch (error) {
      call.reject(String(error));
      return;
    }
    call.resolve(value);
  }

  const handlers = new NativeMap();
  let nextHandlerId = 1;

  function dispatchEvents(batch) {
    if (typeof batch !== 'string') return;
    let items = [];
    try {
      items = parse(batch);
    } catch (_) {
      items = [];
    }
    // Counted loops: `for...of` would go through the array iterator, which
    // a page script can replace.
    if (!isArray(items)) return;
    for (let i = 0; i < items.length; ++i) {
      const item = items[i];
      const ids = item && item.handlers;
      if (!isArray(ids)) continue;
      for (let j = 0; j < ids.length; ++j) {
        const handler = mapGet(handlers, ids[j]);
        if (!handler) continue;
        try {
          handler({ event: item.event, payload: item.payload });
        } catch (error) {
          defer(() => { throw error; });
        }
      }
    }
  }

  function events(page, batch) {
    if (page === PAGE) dispatchEvents(batch);
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return rejected('The event handler is not a function.');
    const id = nextHandlerId++;
    const name = toText(event);
    mapSet(handlers, id, handler);
    const stop = () => {
      mapDelete(handlers, id);
      return invoke('plugin:event|unlisten', { event: name, eventId: id });
    };
    return new NativePromise((resolve, reject) =>
      request('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler: id },
        () => resolve(stop),
        (error) => {
          mapDelete(handlers, id);
          reject(error);
        }));
  }

  const windowCommand = (command) => () => invoke('plugin:window|' + command, { label: 'main' });
  const currentWindow = Object.freeze({
    minimize: windowCommand('minimize'),
    toggleMaximize: windowCommand('toggle_maximize'),
    close: windowCommand('close'),
    startDragging: windowCommand('start_dragging'),
    internalToggleMaximize: windowCommand('internal_toggle_maximize'),
  });

  Object.defineProperty(window, INBOX, {
    value: Object.freeze({ answer, events }),
    writable: false,
    enumerable: false,
    configurable: false,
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
    const ignore = () => {};
    if (event.detail === 2) {
      request('plugin:window|internal_toggle_maximize', { label: 'main' }, ignore, ignore);
    } else if (event.detail === 1) {
      request('plugin:window|start_dragging', { label: 'main' }, ignore, ignore);
    }
  }, true);
})();
)JS";

}  // namespace

std::string page_interface_script(std::string_view invoke_key) {
    std::string script(kScript);
    // Both are written as JSON string literals, never as raw text.
    const auto put = [&script](const std::string& marker, std::string_view value) {
        script.replace(script.find(marker), marker.size(), nlohmann::json(std::string(value)).dump());
    };
    put("@KEY@", invoke_key);
    put("@INBOX@", kInboxName);
    return script;
}

}  // namespace vorlen::shell
