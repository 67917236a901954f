export { useDraggablePanel, type DraggablePanelOptions, type PanelPosition } from './useDraggablePanel'
export { useResizablePanel, type ResizablePanelOptions, type PanelSize } from './useResizablePanel'
export { holdTextSelection } from './textSelection'
