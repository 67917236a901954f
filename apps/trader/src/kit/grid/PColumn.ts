import { defineComponent, type PropType, type SlotsType } from 'vue'
import type { ColDef } from 'ag-grid-community'

/**
 * A column declaration inside `PTable`. It draws nothing: the table reads its
 * attributes (camelCase or kebab-case) and its `body` slot.
 */
export default defineComponent({
  name: 'PColumn',
  props: {
    field: String,
    header: String,
    sortable: { type: Boolean, default: undefined },
    filter: { type: [Boolean, String] as PropType<boolean | 'text' | 'number' | 'set'>, default: undefined },
    width: [Number, String],
    minWidth: [Number, String],
    maxWidth: [Number, String],
    flex: [Number, String],
    cellClass: [String, Array, Function] as PropType<ColDef['cellClass']>,
    headerClass: [String, Array, Function] as PropType<ColDef['headerClass']>,
    pinned: String as PropType<'left' | 'right'>,
    flash: { type: Boolean, default: undefined },
    cellRenderer: null as unknown as PropType<ColDef['cellRenderer']>,
    valueFormatter: Function as PropType<ColDef['valueFormatter']>,
    editable: { type: [Boolean, Function] as PropType<ColDef['editable']>, default: undefined },
  },
  slots: Object as SlotsType<{ body: { data: any; value: any } }>,
  render: () => null,
})
