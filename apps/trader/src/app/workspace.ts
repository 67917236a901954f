import { setTabOpener, setWidgetLookup } from '@/core'
import { setUpWorkspace, useLayoutStore } from '@/workspace'
import { findWidgetDescriptor, widgetCatalog, widgetRegistry } from './widgets'
import { windowPorts } from './ports'
import WorkspacePage from './WorkspacePage.vue'

// Loaded with the page of "/": the workspace gets the features' widgets and
// its ports before it is drawn, and features find widgets by id.
setUpWorkspace({ widgets: widgetRegistry, catalog: widgetCatalog, ports: windowPorts })
setWidgetLookup(findWidgetDescriptor)
// Called while a screen runs, so the page's store exists by then.
setTabOpener((panelId, tab, allowMultiple) => useLayoutStore().openTab(panelId, tab, allowMultiple))

export default WorkspacePage
