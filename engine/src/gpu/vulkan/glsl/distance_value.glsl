// The field's value in the range: the signed distance (positive inside) times a plus b.
float field_value(vec4 field) {
    const float d = length(field.xy);
    return clamp((field.z > 0.5 ? d : -d) * g(33u) + g(34u), 0.0, 1.0);
}
