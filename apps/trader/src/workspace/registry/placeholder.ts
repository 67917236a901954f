import { defineComponent, h, markRaw, type Component } from 'vue'
import WidgetPlaceholder from './WidgetPlaceholder.vue'

/** The catalog entry of a widget whose screen is not built yet: it shows the widget id. */
export function placeholderWidget(widgetId: string): Component {
  return markRaw(defineComponent({
    name: `Pending_${widgetId}`,
    inheritAttrs: false,
    setup: () => () => h(WidgetPlaceholder, { widgetId }),
  }))
}
