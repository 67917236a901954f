window.__appScriptRan = true;
