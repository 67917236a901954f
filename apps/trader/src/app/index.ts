// Public surface of the composition root, for the tests; the page itself starts from main.ts.
export { routes, createAppRouter } from './router'
export { widgetRegistry, widgetCatalog, findWidgetDescriptor, collectWidgets, type CollectedWidgets } from './widgets'
export { windowPorts } from './ports'
export { default as WorkspacePage } from './workspace'
